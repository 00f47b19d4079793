#pragma once

// What the OpenXR loader takes from an API layer's JSON manifest to load
// the layer: its name, the library (resolved against the manifest's folder
// when the manifest's path for it has a folder in it), the library's export
// that plays xrNegotiateLoaderApiLayerInterface, and the environment
// variable that turns the layer off.

#include <filesystem>
#include <string>

struct LayerManifest {
  std::string mName;
  std::filesystem::path mLibraryPath;
  std::string mNegotiateFunction;
  std::string mDisableEnvironment;
};

// Throws std::runtime_error when the file cannot be read or lacks an entry.
LayerManifest ReadLayerManifest(const std::filesystem::path& path);
