#pragma once

// The user configuration file: the overlay pages and the host-wide
// settings. A value-constructed record holds every default; the JSON key of
// each member is its name.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "JsonMembers.h"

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

}// namespace UserConfiguration

// Reads the whole file; on any failure logs the warning "Invalid JSON file"
// and returns nothing. Only the path conversion's and allocation's
// exceptions pass through.
std::optional<UserConfiguration::TopLevel> LoadUserConfiguration(
  const std::filesystem::path& path);

template <>
struct JsonEnum<UserConfiguration::Dimension> {
  static constexpr std::array enumerators {
    JsonEnumerator {UserConfiguration::Dimension::Width, "Width"},
    JsonEnumerator {UserConfiguration::Dimension::Height, "Height"},
  };
};

template <>
struct JsonRecord<UserConfiguration::FadeOut> {
  using T = UserConfiguration::FadeOut;
  static constexpr std::tuple members {
    JsonMember {"startDistance", &T::startDistance},
    JsonMember {"endDistance", &T::endDistance},
    JsonMember {"minimumAlpha", &T::minimumAlpha},
  };
};

template <>
struct JsonRecord<UserConfiguration::Pose> {
  using T = UserConfiguration::Pose;
  static constexpr std::tuple members {
    JsonMember {"position", &T::position},
    JsonMember {"orientation", &T::orientation},
  };
};

template <>
struct JsonRecord<UserConfiguration::PhysicalSize> {
  using T = UserConfiguration::PhysicalSize;
  static constexpr std::tuple members {
    JsonMember {"dimension", &T::dimension},
    JsonMember {"length", &T::length},
  };
};

template <>
struct JsonRecord<UserConfiguration::Overlay> {
  using T = UserConfiguration::Overlay;
  static constexpr std::tuple members {
    JsonMember {"enabled", &T::enabled},
    JsonMember {"id", &T::id},
    JsonMember {"instanceGuid", &T::instanceGuid},
    JsonMember {"uri", &T::uri},
    JsonMember {"pose", &T::pose},
    JsonMember {"physicalSize", &T::physicalSize},
    JsonMember {"alpha", &T::alpha},
    JsonMember {"curvatureRY", &T::curvatureRY},
    JsonMember {"fadeOut", &T::fadeOut},
  };
};

template <>
struct JsonRecord<UserConfiguration::OpenXR> {
  using T = UserConfiguration::OpenXR;
  static constexpr std::tuple members {
    JsonMember {"enabled", &T::enabled},
    JsonMember {"useWorldLockedPositions", &T::useWorldLockedPositions},
  };
};

template <>
struct JsonRecord<UserConfiguration::OpenVR> {
  using T = UserConfiguration::OpenVR;
  static constexpr std::tuple members {
    JsonMember {"enabled", &T::enabled},
  };
};

template <>
struct JsonRecord<UserConfiguration::TopLevel> {
  using T = UserConfiguration::TopLevel;
  static constexpr std::tuple members {
    JsonMember {"openxr", &T::openxr},
    JsonMember {"openvr", &T::openvr},
    JsonMember {"overlays", &T::overlays},
    JsonMember {"allowTabForEditMode", &T::allowTabForEditMode},
    JsonMember {"forceDemoMode", &T::forceDemoMode},
    JsonMember {"showWelcomeOverlay", &T::showWelcomeOverlay},
    JsonMember {"resolutionScale", &T::resolutionScale},
    JsonMember {"mouseInvertY", &T::mouseInvertY},
    JsonMember {"mouseMovePositionSensitivity", &T::mouseMovePositionSensitivity},
    JsonMember {"mouseMoveRotationSensitivity", &T::mouseMoveRotationSensitivity},
    JsonMember {"mouseWheelAlphaDelta", &T::mouseWheelAlphaDelta},
    JsonMember {"chromiumFrameRateLimit", &T::chromiumFrameRateLimit},
    JsonMember {"chromiumDeveloperTools", &T::chromiumDeveloperTools},
  };
};
