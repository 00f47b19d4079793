#pragma once

// Reads a frame's composed eye images back without stalling that frame: it
// only has them copied into staging textures, and a later frame maps those
// once the GPU has made the copies.

#include <d3d11.h>
#include <wrl/client.h>

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "PngFile.h"

class EyeImageReadback {
 public:
  static constexpr size_t EyeCount = 2;
  using Eyes = std::array<ID3D11Texture2D*, EyeCount>;
  using Receiver = std::function<void(const std::wstring& name, size_t eye, PngImage image)>;

  EyeImageReadback(ID3D11Device* device, const Eyes& eyes);

  // Queues the copies of the eye images as they are once the work queued so
  // far is done; they come back under `name`.
  void Request(ID3D11DeviceContext* context, std::wstring name);
  // Hands the requested images whose copies are done to `receiver`, oldest
  // first; with `wait`, every requested image.
  void Collect(ID3D11DeviceContext* context, bool wait, const Receiver& receiver);

 private:
  struct Copy {
    std::wstring mName;
    std::array<Microsoft::WRL::ComPtr<ID3D11Texture2D>, EyeCount> mStaging;
    Microsoft::WRL::ComPtr<ID3D11Query> mCopied;
  };

  Copy TakeSpareCopy();
  PngImage Read(ID3D11DeviceContext* context, ID3D11Texture2D* staging) const;

  Microsoft::WRL::ComPtr<ID3D11Device> mDevice;
  Eyes mEyes;
  D3D11_TEXTURE2D_DESC mStagingDesc {};
  std::deque<Copy> mPending;
  // Staging textures of copies read already, kept for the next request.
  std::vector<Copy> mSpare;
};
