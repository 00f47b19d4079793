/*
 * Reads an implicit layer's manifest with glaze into structs whose members are all optional. It
 * then checks those members against the loader's rules one by one, copying, converting or
 * resolving each into an ApiLayerManifest. Each failed check throws through Refuse at once, so
 * only the first broken rule is reported. Glaze's default read also fails on a key that the meta
 * tables below do not list. ReadImplicitApiLayerManifest only loads the file's bytes and passes
 * them on with the manifest's folder, against which a relative library path resolves.
 */
#include "ApiLayerManifest.h"

#include <glaze/glaze.hpp>

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>


namespace {

// Every member optional, so that a missing one is told apart from an empty
// one; a value of another JSON type fails the read.
struct ManifestFunctions {
  std::optional<std::string> mNegotiate;
};

struct ManifestApiLayer {
  std::optional<std::string> mName;
  std::optional<std::string> mLibraryPath;
  std::optional<std::string> mApiVersion;
  std::optional<std::string> mImplementationVersion;
  std::optional<std::string> mDescription;
  std::optional<ManifestFunctions> mFunctions;
  std::optional<std::string> mDisableEnvironment;
  // Optional for an implicit layer, and not used by this layer.
  std::optional<std::string> mEnableEnvironment;
};

struct ManifestFile {
  std::optional<std::string> mFileFormatVersion;
  std::optional<ManifestApiLayer> mApiLayer;
};

// Every refusal shares this prefix, so a caller can tell a broken rule from a failure to read the
// file.
[[noreturn]] void Refuse(std::string_view rule) {
  throw std::runtime_error(fmt::format("The loader skips this layer: {}", rule));
}

// Returns a reference into the optional, valid as long as the parsed structure it belongs to.
const std::string& Required(const std::optional<std::string>& value, std::string_view key) {
  if (!value) {
    Refuse(fmt::format("\"{}\" is missing", key));
  }
  return *value;
}

// A whole decimal number without sign, spaces or anything after it.
std::optional<uint32_t> WholeNumber(std::string_view text) {
  // from_chars takes no sign or leading space and reports a value past 4294967295 as an error; the
  // end check refuses trailing text, so "12a" stops at 'a' and gives nullopt.
  uint32_t value {};
  const auto end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc {} || next != end) {
    return std::nullopt;
  }
  return value;
}

// "major.minor", as the loader scans it.
XrVersion ApiVersion(std::string_view text) {
  // With no dot, substr(0, npos) keeps the whole text and minor stays empty, so "1" is refused;
  // "1.0" gives 1 and 0, "1.2.3" fails because "2.3" is not whole, and "0.0" or "2.0" fail the
  // range check.
  const auto dot = text.find('.');
  const auto major = WholeNumber(text.substr(0, dot));
  const auto minor
    = dot == std::string_view::npos ? std::nullopt : WholeNumber(text.substr(dot + 1));
  if (!major || !minor || (*major == 0 && *minor == 0) || *major > 1) {
    Refuse(fmt::format("\"api_version\" is not a 1.x version: {}", text));
  }
  return XR_MAKE_VERSION(*major, *minor, 0);
}

// A bare file name would be looked for on the system's search path, not
// beside the manifest.
std::filesystem::path LibraryPath(
  std::string_view text,
  const std::filesystem::path& folder) {
  // A path with a folder part, even "./layer.dll", passes; "layer.dll" alone is refused.
  const std::filesystem::path path {text};
  if (!path.has_parent_path()) {
    Refuse(fmt::format("\"library_path\" names no folder: {}", text));
  }
  // A relative path is joined to the manifest's folder; is_regular_file is false for a folder or a
  // missing file.
  const auto resolved = path.is_absolute() ? path : folder / path;
  if (!std::filesystem::is_regular_file(resolved)) {
    Refuse(fmt::format("\"library_path\" finds no file: {}", text));
  }
  return resolved;
}

}// namespace

// Maps JSON keys to members; these names are the only keys the read accepts.
template <>
struct glz::meta<ManifestFunctions> {
  using T = ManifestFunctions;
  static constexpr auto value
    = glz::object("xrNegotiateLoaderApiLayerInterface", &T::mNegotiate);
};

template <>
struct glz::meta<ManifestApiLayer> {
  using T = ManifestApiLayer;
  static constexpr auto value = glz::object(
    "name", &T::mName,
    "library_path", &T::mLibraryPath,
    "api_version", &T::mApiVersion,
    "implementation_version", &T::mImplementationVersion,
    "description", &T::mDescription,
    "functions", &T::mFunctions,
    "disable_environment", &T::mDisableEnvironment,
    "enable_environment", &T::mEnableEnvironment);
};

template <>
struct glz::meta<ManifestFile> {
  using T = ManifestFile;
  static constexpr auto value = glz::object(
    "file_format_version", &T::mFileFormatVersion, "api_layer", &T::mApiLayer);
};

ApiLayerManifest ParseImplicitApiLayerManifest(
  std::string_view text,
  const std::filesystem::path& folder) {
  ManifestFile file;
  if (const auto error = glz::read_json(file, text); error != glz::error_code::none) {
    Refuse(fmt::format("not a manifest in JSON: {}", glz::format_error(error)));
  }
  // Required throws when the key is missing, so the dereference in the message below always has a
  // value.
  if (Required(file.mFileFormatVersion, "file_format_version") != "1.0.0") {
    Refuse(fmt::format("file format {} is not 1.0.0", *file.mFileFormatVersion));
  }
  if (!file.mApiLayer) {
    Refuse("\"api_layer\" is missing");
  }
  const auto& layer = *file.mApiLayer;

  ApiLayerManifest manifest;
  manifest.mName = Required(layer.mName, "name");
  // The size limit counts the terminating null of the fixed layer-name array, hence >=.
  if (manifest.mName.empty() || manifest.mName.size() >= XR_MAX_API_LAYER_NAME_SIZE) {
    Refuse(fmt::format("the name does not fit the layer properties: '{}'", manifest.mName));
  }
  manifest.mLibraryPath = LibraryPath(Required(layer.mLibraryPath, "library_path"), folder);
  manifest.mApiVersion = ApiVersion(Required(layer.mApiVersion, "api_version"));
  const auto& implementationVersion
    = Required(layer.mImplementationVersion, "implementation_version");
  const auto wholeVersion = WholeNumber(implementationVersion);
  if (!wholeVersion) {
    Refuse(fmt::format(
      "\"implementation_version\" is not a whole number: {}", implementationVersion));
  }
  manifest.mImplementationVersion = *wholeVersion;
  manifest.mDescription = Required(layer.mDescription, "description");
  if (manifest.mDescription.size() >= XR_MAX_API_LAYER_DESCRIPTION_SIZE) {
    Refuse("the description does not fit the layer properties");
  }
  // The default applies when "functions" or its one key is absent.
  manifest.mNegotiateFunction = "xrNegotiateLoaderApiLayerInterface";
  if (layer.mFunctions && layer.mFunctions->mNegotiate) {
    manifest.mNegotiateFunction = *layer.mFunctions->mNegotiate;
  }
  // An implicit layer loads into every program: the user must be able to
  // turn it off.
  manifest.mDisableEnvironment = Required(layer.mDisableEnvironment, "disable_environment");
  // An empty name, or one holding '=', cannot name an environment variable.
  if (
    manifest.mDisableEnvironment.empty()
    || manifest.mDisableEnvironment.find('=') != std::string::npos) {
    Refuse(fmt::format(
      "\"disable_environment\" is no variable name: '{}'", manifest.mDisableEnvironment));
  }
  return manifest;
}

ApiLayerManifest ReadImplicitApiLayerManifest(const std::filesystem::path& path) {
  // Binary mode keeps the bytes unchanged; stream insertion fails when it copies no characters, so
  // an unopened file and an empty file both throw here.
  std::ifstream file {path, std::ios::binary};
  std::stringstream text;
  if (!(text << file.rdbuf())) {
    throw std::runtime_error(fmt::format("Cannot read {}", path.string()));
  }
  return ParseImplicitApiLayerManifest(text.str(), path.parent_path());
}
