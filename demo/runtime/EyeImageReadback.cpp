/*
 * Copies the composed eye images into CPU-readable staging textures and reads them back at a later
 * frame, so that no frame waits for the GPU. Request queues the copies and an event query on one
 * set of copies; Collect maps the pending sets oldest first once their query is signalled, hands
 * the pixels to the receiver, and keeps the set as a spare for the next request.
 */
#include "EyeImageReadback.h"

#include <wil/result.h>

#include <cstring>
#include <utility>

EyeImageReadback::EyeImageReadback(ID3D11Device* device, const Eyes& eyes)
  : mDevice(device), mEyes(eyes) {
  // Both eyes' staging textures use eye 0's description, so CopyResource needs eye 1 to match its
  // size and format.
  mEyes[0]->GetDesc(&mStagingDesc);
  mStagingDesc.Usage = D3D11_USAGE_STAGING;
  mStagingDesc.BindFlags = 0;
  mStagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  mStagingDesc.MiscFlags = 0;
}

// A new set costs two textures and a query, made only when every set made so far is still pending.
EyeImageReadback::Copy EyeImageReadback::TakeSpareCopy() {
  if (!mSpare.empty()) {
    auto copy = std::move(mSpare.back());
    mSpare.pop_back();
    return copy;
  }
  Copy copy;
  for (auto& staging: copy.mStaging) {
    THROW_IF_FAILED(mDevice->CreateTexture2D(&mStagingDesc, nullptr, &staging));
  }
  const D3D11_QUERY_DESC query {D3D11_QUERY_EVENT, 0};
  THROW_IF_FAILED(mDevice->CreateQuery(&query, &copy.mCopied));
  return copy;
}

void EyeImageReadback::Request(ID3D11DeviceContext* context, std::wstring name) {
  auto copy = TakeSpareCopy();
  copy.mName = std::move(name);
  for (size_t eye = 0; eye < EyeCount; ++eye) {
    context->CopyResource(copy.mStaging[eye].Get(), mEyes[eye]);
  }
  // The query is signalled once the GPU has done the copies queued before it.
  context->End(copy.mCopied.Get());
  mPending.push_back(std::move(copy));
}

void EyeImageReadback::Collect(
  ID3D11DeviceContext* context,
  bool wait,
  const Receiver& receiver) {
  while (!mPending.empty()) {
    auto& copy = mPending.front();
    // Mapping a copy the GPU has not made yet would wait for it. The
    // frames that follow the copy flush it.
    if (!wait
        && context->GetData(copy.mCopied.Get(), nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH)
          == S_FALSE) {
      return;
    }
    for (size_t eye = 0; eye < EyeCount; ++eye) {
      receiver(copy.mName, eye, Read(context, copy.mStaging[eye].Get()));
    }
    // The set's textures are reused by a later Request.
    mSpare.push_back(std::move(copy));
    mPending.pop_front();
  }
}

PngImage EyeImageReadback::Read(ID3D11DeviceContext* context, ID3D11Texture2D* staging) const {
  D3D11_MAPPED_SUBRESOURCE mapped {};
  THROW_IF_FAILED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped));
  PngImage image {mStagingDesc.Width, mStagingDesc.Height, {}};
  image.mPixels.resize(size_t {image.mWidth} * image.mHeight);
  // Copies row by row because the mapped RowPitch may be wider than a row's 4-byte pixels; a
  // 640-wide image takes 2560 bytes from each row.
  for (uint32_t row = 0; row < image.mHeight; ++row) {
    std::memcpy(
      &image.mPixels[size_t {row} * image.mWidth],
      static_cast<const std::byte*>(mapped.pData) + size_t {row} * mapped.RowPitch,
      image.mWidth * sizeof(uint32_t));
  }
  context->Unmap(staging, 0);
  return image;
}
