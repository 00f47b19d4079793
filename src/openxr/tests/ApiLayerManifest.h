#pragma once

// An OpenXR API-layer manifest as the OpenXR loader reads it for an
// implicit layer, with the loader's rules: a manifest that breaks one makes
// the loader skip the layer, so reading it fails here the same way. One
// rule is stricter than the loader's: keys other than those an implicit
// layer without extensions writes are refused, not ignored.

#include <openxr/openxr.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct ApiLayerManifest {
  std::string mName;
  // The library, resolved against the manifest's folder.
  std::filesystem::path mLibraryPath;
  // Major and minor as written; the patch is 0.
  XrVersion mApiVersion {};
  uint32_t mImplementationVersion {};
  std::string mDescription;
  // The library's export that plays xrNegotiateLoaderApiLayerInterface.
  std::string mNegotiateFunction;
  std::string mDisableEnvironment;
};

// Throws std::runtime_error naming the first rule that the text breaks.
ApiLayerManifest ParseImplicitApiLayerManifest(
  std::string_view text,
  const std::filesystem::path& folder);
ApiLayerManifest ReadImplicitApiLayerManifest(const std::filesystem::path& path);
