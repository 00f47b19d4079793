// Cost per frame of handing one 1920x1080 BGRA frame from one Direct3D
// device to another through the compatibility layer's shared ring texture
// and shared fence, the way the host publishes and the layer consumes:
//   publish: copy the frame into ring texture v mod 3, signal v;
//   consume: wait for v on the other device's context.
// Both devices live in this process; another process costs the same, as the
// contents cross through shared memory either way. Needs a display.

#include <fmt/format.h>

#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "D3D11TestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT Width = 1920;
constexpr UINT Height = 1080;
// The underlying device grows its upload memory during the first frames.
constexpr int WarmUpFrames = 30;
constexpr int MeasuredFrames = 300;

bool Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    fmt::print(
      stderr, "{} failed: {:#010x}\n", what, static_cast<uint32_t>(hr));
    return false;
  }
  return true;
}

ComPtr<ID3D11Texture2D>
CreateFrameTexture(ID3D11Device* device, UINT miscFlags, uint32_t colour) {
  const std::vector<uint32_t> pixels(size_t {Width} * Height, colour);
  return CreateTestTexture(
    device,
    Width,
    Height,
    {
      .mBindFlags = D3D11_BIND_SHADER_RESOURCE,
      .mMiscFlags = miscFlags,
      .mTexels = miscFlags ? nullptr : pixels.data(),
    });
}

double Milliseconds(
  const LARGE_INTEGER& from,
  const LARGE_INTEGER& to,
  const LARGE_INTEGER& frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0
    / static_cast<double>(frequency.QuadPart);
}

void Report(const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (const auto sample: samples) {
    sum += sample;
  }
  fmt::print(
    "{:<8} mean {:7.3f} ms  median {:7.3f} ms  p95 {:7.3f} ms  max {:7.3f} "
    "ms\n",
    name,
    sum / static_cast<double>(samples.size()),
    samples[samples.size() / 2],
    samples[samples.size() * 95 / 100],
    samples.back());
}

int Run() {
  const auto host = CreateCompatDevice();
  const auto game = CreateCompatDevice();

  ComPtr<ID3D11Fence> fence;
  if (!Check(
        host.mDevice->CreateFence(
          0, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&fence)),
        "CreateFence")) {
    return 1;
  }
  HANDLE fenceHandle {};
  Check(
    fence->CreateSharedHandle(nullptr, GENERIC_READ, nullptr, &fenceHandle),
    "fence CreateSharedHandle");
  ComPtr<ID3D11Fence> gameFence;
  if (!Check(
        game.mDevice->OpenSharedFence(fenceHandle, IID_PPV_ARGS(&gameFence)),
        "OpenSharedFence")) {
    return 1;
  }
  CloseHandle(fenceHandle);

  std::array<ComPtr<ID3D11Texture2D>, 3> ring;
  std::array<ComPtr<ID3D11Texture2D>, 3> gameRing;
  for (size_t i = 0; i < ring.size(); ++i) {
    ring[i] = CreateFrameTexture(
      host.mDevice.Get(),
      D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE,
      0);
    ComPtr<IDXGIResource1> resource;
    HANDLE handle {};
    if (
      !Check(ring[i].As(&resource), "IDXGIResource1")
      || !Check(
        resource->CreateSharedHandle(
          nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &handle),
        "CreateSharedHandle")
      || !Check(
        game.mDevice->OpenSharedResource1(handle, IID_PPV_ARGS(&gameRing[i])),
        "OpenSharedResource1")) {
      return 1;
    }
    CloseHandle(handle);
  }
  // Two page frames of different content, as a page that keeps repainting.
  const std::array frames {
    CreateFrameTexture(host.mDevice.Get(), 0, 0xFF2060A0u),
    CreateFrameTexture(host.mDevice.Get(), 0, 0xFFA06020u),
  };

  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  std::vector<double> publish;
  std::vector<double> consume;
  std::vector<double> total;
  for (int frame = 1; frame <= WarmUpFrames + MeasuredFrames; ++frame) {
    const auto value = static_cast<uint64_t>(frame);
    LARGE_INTEGER start {};
    LARGE_INTEGER published {};
    LARGE_INTEGER consumed {};
    QueryPerformanceCounter(&start);
    host.mContext->CopySubresourceRegion(
      ring[value % 3].Get(), 0, 0, 0, 0, frames[value % 2].Get(), 0, nullptr);
    if (!Check(host.mContext->Signal(fence.Get(), value), "Signal")) {
      return 1;
    }
    QueryPerformanceCounter(&published);
    if (!Check(game.mContext->Wait(gameFence.Get(), value), "Wait")) {
      return 1;
    }
    QueryPerformanceCounter(&consumed);
    if (frame > WarmUpFrames) {
      publish.push_back(Milliseconds(start, published, frequency));
      consume.push_back(Milliseconds(published, consumed, frequency));
      total.push_back(Milliseconds(start, consumed, frequency));
    }
  }

  fmt::print(
    "{} frames of {}x{} BGRA through a ring of 3 shared textures:\n",
    MeasuredFrames,
    Width,
    Height);
  Report("publish", publish);
  Report("consume", consume);
  Report("total", total);
  return 0;
}

}// namespace

int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    return 1;
  }
}
