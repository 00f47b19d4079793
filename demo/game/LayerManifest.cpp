/*
 * Reads an API layer's JSON manifest with glaze into private structs that mirror its layout,
 * requires the name, the library path and the negotiate function, and returns a LayerManifest. The
 * library path is resolved against the manifest's folder when it names a folder of its own. Read,
 * parse and missing-entry failures all become std::runtime_error carrying the manifest's path.
 */
#include "LayerManifest.h"

#include <glaze/glaze.hpp>

#include <fmt/format.h>

#include <stdexcept>

#include <TextConversion.h>

namespace {

struct Functions {
  std::string xrNegotiateLoaderApiLayerInterface;
};

struct ApiLayer {
  std::string name;
  std::string library_path;
  std::string api_version;
  std::string implementation_version;
  std::string description;
  Functions functions;
  std::string disable_environment;
};

struct ManifestFile {
  std::string file_format_version;
  ApiLayer api_layer;
};

}// namespace

// Each glz::meta pairs a JSON key with its member, so one read fills ManifestFile, ApiLayer and
// Functions together.
template <>
struct glz::meta<Functions> {
  using T = Functions;
  static constexpr auto value
    = glz::object("xrNegotiateLoaderApiLayerInterface", &T::xrNegotiateLoaderApiLayerInterface);
};

template <>
struct glz::meta<ApiLayer> {
  using T = ApiLayer;
  static constexpr auto value = glz::object(
    "name",
    &T::name,
    "library_path",
    &T::library_path,
    "api_version",
    &T::api_version,
    "implementation_version",
    &T::implementation_version,
    "description",
    &T::description,
    "functions",
    &T::functions,
    "disable_environment",
    &T::disable_environment);
};

template <>
struct glz::meta<ManifestFile> {
  using T = ManifestFile;
  static constexpr auto value
    = glz::object("file_format_version", &T::file_format_version, "api_layer", &T::api_layer);
};

LayerManifest ReadLayerManifest(const std::filesystem::path& path) {
  ManifestFile file;
  std::string buffer;
  // A nonzero error from reading or parsing lands in the throw, with glaze's description of it.
  if (const auto error = glz::read_file_json(file, ToUtf8(path.native()), buffer)) {
    throw std::runtime_error(fmt::format(
      "Cannot read the layer manifest {}: {}", ToUtf8(path.native()), glz::format_error(error)));
  }
  const auto& layer = file.api_layer;
  // disable_environment may stay empty; only these three entries are required.
  if (layer.name.empty() || layer.library_path.empty()
      || layer.functions.xrNegotiateLoaderApiLayerInterface.empty()) {
    throw std::runtime_error(
      fmt::format("The layer manifest {} lacks an entry", ToUtf8(path.native())));
  }
  std::filesystem::path library {ToUtf16(layer.library_path)};
  // A bare name such as layer.dll is left as it is; bin/layer.dll becomes the manifest's folder /
  // bin/layer.dll, and lexically_normal then folds any "." or ".." segments.
  if (library.has_parent_path()) {
    library = path.parent_path() / library;
  }
  return {
    layer.name,
    library.lexically_normal(),
    layer.functions.xrNegotiateLoaderApiLayerInterface,
    layer.disable_environment,
  };
}
