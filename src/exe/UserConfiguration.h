#pragma once

// The user configuration file: the overlay pages and the host-wide
// settings. A value-constructed record holds every default; the JSON key of
// each member is its name. The file is written with WriteOptions.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glaze/glaze.hpp>

namespace UserConfiguration {

// Which side of a page its length sets; the other follows the page's
// aspect ratio.
enum class Dimension {
  Width,
  Height,
};

struct FadeOut {
  // Gaze distances outside the page's rectangle, in metres.
  float startDistance {0.1f};
  float endDistance {0.3f};
  float minimumAlpha {0.0f};

  bool operator==(const FadeOut&) const = default;
};

struct Pose {
  // Metres, relative to the recentred reference pose.
  std::array<float, 3> position {0.0f, 0.0f, -0.2f};
  // Radians: pitch, yaw; the third element has no effect.
  std::array<float, 3> orientation {0.0f, 0.0f, 0.0f};

  bool operator==(const Pose&) const = default;
};

struct PhysicalSize {
  Dimension dimension {Dimension::Height};
  // Metres.
  float length {0.1f};

  bool operator==(const PhysicalSize&) const = default;
};

struct Overlay {
  bool enabled {true};
  std::string id;
  // Fills an empty id at start.
  std::optional<std::string> instanceGuid;
  std::string uri;
  Pose pose;
  PhysicalSize physicalSize;
  float alpha {1.0f};
  float curvatureRY {0.0f};
  std::optional<FadeOut> fadeOut;

  bool operator==(const Overlay&) const = default;
};

struct OpenXR {
  bool enabled {true};
  bool useWorldLockedPositions {true};

  bool operator==(const OpenXR&) const = default;
};

struct OpenVR {
  bool enabled {true};

  bool operator==(const OpenVR&) const = default;
};

struct TopLevel {
  OpenXR openxr;
  OpenVR openvr;
  std::vector<Overlay> overlays;
  bool allowTabForEditMode {true};
  bool forceDemoMode {false};
  bool showWelcomeOverlay {true};
  float resolutionScale {1.0f};
  bool mouseInvertY {false};
  float mouseMovePositionSensitivity {0.001f};
  float mouseMoveRotationSensitivity {0.01f};
  float mouseWheelAlphaDelta {0.05f};
  uint32_t chromiumFrameRateLimit {60};
  bool chromiumDeveloperTools {false};

  bool operator==(const TopLevel&) const = default;
};

// The file's layout: one member or array element per line, 3 spaces per
// level.
inline constexpr glz::opts WriteOptions {.prettify = true, .indentation_width = 3};

}// namespace UserConfiguration

// Reads the whole file; on any failure logs the warning "Invalid JSON file"
// and returns nothing. Only the path conversion's and allocation's
// exceptions pass through.
std::optional<UserConfiguration::TopLevel> LoadUserConfiguration(
  const std::filesystem::path& path);

// Writes the configuration's indented text, with CR LF line ends, into a
// new file beside `path`, flushes it and then puts it in place of `path` in
// one step: whatever fails, `path` holds either its old bytes or the whole
// new text, and the new file is gone. file_open_failure when the new file
// cannot be made or cannot replace `path`, file_close_failure when the text
// cannot be written.
glz::error_code SaveUserConfiguration(
  const UserConfiguration::TopLevel& config,
  const std::filesystem::path& path);

// The file that SaveUserConfiguration writes before it replaces `path`.
std::filesystem::path SavingPath(const std::filesystem::path& path);

template <>
struct glz::meta<UserConfiguration::Dimension> {
  using T = UserConfiguration::Dimension;
  static constexpr auto value = glz::enumerate("Width", T::Width, "Height", T::Height);
};

template <>
struct glz::meta<UserConfiguration::FadeOut> {
  using T = UserConfiguration::FadeOut;
  static constexpr auto value = glz::object(
    "startDistance", &T::startDistance,
    "endDistance", &T::endDistance,
    "minimumAlpha", &T::minimumAlpha);
};

template <>
struct glz::meta<UserConfiguration::Pose> {
  using T = UserConfiguration::Pose;
  static constexpr auto value = glz::object("position", &T::position, "orientation", &T::orientation);
};

template <>
struct glz::meta<UserConfiguration::PhysicalSize> {
  using T = UserConfiguration::PhysicalSize;
  static constexpr auto value = glz::object("dimension", &T::dimension, "length", &T::length);
};

template <>
struct glz::meta<UserConfiguration::Overlay> {
  using T = UserConfiguration::Overlay;
  static constexpr auto value = glz::object(
    "enabled", &T::enabled,
    "id", &T::id,
    "instanceGuid", &T::instanceGuid,
    "uri", &T::uri,
    "pose", &T::pose,
    "physicalSize", &T::physicalSize,
    "alpha", &T::alpha,
    "curvatureRY", &T::curvatureRY,
    "fadeOut", &T::fadeOut);
};

template <>
struct glz::meta<UserConfiguration::OpenXR> {
  using T = UserConfiguration::OpenXR;
  static constexpr auto value = glz::object(
    "enabled", &T::enabled,
    "useWorldLockedPositions", &T::useWorldLockedPositions);
};

template <>
struct glz::meta<UserConfiguration::OpenVR> {
  using T = UserConfiguration::OpenVR;
  static constexpr auto value = glz::object("enabled", &T::enabled);
};

template <>
struct glz::meta<UserConfiguration::TopLevel> {
  using T = UserConfiguration::TopLevel;
  static constexpr auto value = glz::object(
    "openxr", &T::openxr,
    "openvr", &T::openvr,
    "overlays", &T::overlays,
    "allowTabForEditMode", &T::allowTabForEditMode,
    "forceDemoMode", &T::forceDemoMode,
    "showWelcomeOverlay", &T::showWelcomeOverlay,
    "resolutionScale", &T::resolutionScale,
    "mouseInvertY", &T::mouseInvertY,
    "mouseMovePositionSensitivity", &T::mouseMovePositionSensitivity,
    "mouseMoveRotationSensitivity", &T::mouseMoveRotationSensitivity,
    "mouseWheelAlphaDelta", &T::mouseWheelAlphaDelta,
    "chromiumFrameRateLimit", &T::chromiumFrameRateLimit,
    "chromiumDeveloperTools", &T::chromiumDeveloperTools);
};
