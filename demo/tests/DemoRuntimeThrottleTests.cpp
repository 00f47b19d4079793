// The demo runtime holds a game back as a headset's runtime does: a game
// whose drawing takes the GPU longer than the game takes to submit it does
// not run ever further ahead of the GPU, but waits in xrWaitFrame.

#include <gmock/gmock.h>

#include <d3d11.h>
#include <windows.h>
#include <wrl/client.h>

#include <wil/result.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include <ChildProcess.h>

#include "DemoGame.h"

using Microsoft::WRL::ComPtr;
using testing::IsEmpty;

namespace {

// GPU work that takes long even for a fast software renderer: copies of a
// large texture back and forth, then a marker that the GPU reaches once it
// has made them.
class SlowGpuWork {
 public:
  explicit SlowGpuWork(ID3D11Device* device) : mDevice(device) {
    const D3D11_TEXTURE2D_DESC desc {
      .Width = 4096,
      .Height = 4096,
      .MipLevels = 1,
      .ArraySize = 1,
      .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
      .SampleDesc = {1, 0},
      .Usage = D3D11_USAGE_DEFAULT,
      .BindFlags = D3D11_BIND_RENDER_TARGET,
    };
    for (auto& texture: mTextures) {
      THROW_IF_FAILED(device->CreateTexture2D(&desc, nullptr, &texture));
    }
    THROW_IF_FAILED(device->CreateRenderTargetView(mTextures[0].Get(), nullptr, &mTarget));
  }

  // Returns the marker.
  ComPtr<ID3D11Query> Queue(ID3D11DeviceContext* context) {
    constexpr float Grey[4] {0.5f, 0.5f, 0.5f, 1};
    context->ClearRenderTargetView(mTarget.Get(), Grey);
    for (int i = 0; i < 8; ++i) {
      context->CopyResource(mTextures[(i + 1) % 2].Get(), mTextures[i % 2].Get());
    }
    const D3D11_QUERY_DESC desc {D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> marker;
    THROW_IF_FAILED(mDevice->CreateQuery(&desc, &marker));
    context->End(marker.Get());
    return marker;
  }

 private:
  ComPtr<ID3D11Device> mDevice;
  std::array<ComPtr<ID3D11Texture2D>, 2> mTextures;
  ComPtr<ID3D11RenderTargetView> mTarget;
};

}// namespace

TEST(DemoRuntimeThrottleTest, WaitFrameHoldsAGameBackThatRunsAheadOfItsGpu) {
  constexpr uint64_t Frames = 12;
  DemoGame::Options options {
    .mLayerManifest
    = std::filesystem::path {TestProgramPath()}.parent_path() / CORVANE_LAYER_MANIFEST_NAME,
    .mFrameLimit = Frames,
  };
  // Unpaced: the game submits as fast as the runtime lets it.
  options.mRuntimeOptions.mFrameRate = 0;
  DemoGame* game {nullptr};
  std::optional<SlowGpuWork> work;
  ComPtr<ID3D11DeviceContext> context;
  std::vector<ComPtr<ID3D11Query>> markers;
  // The frames that began while the GPU had not yet done the frame four
  // before them. xrWaitFrame lets a frame begin once the GPU has done all
  // but the last two; one more frame of margin keeps the check clear of the
  // moment at which Wine notes that the GPU passed a marker.
  std::vector<size_t> aheadOfTheGpu;
  options.mBeforeEndFrame = [&] {
    if (!work) {
      work.emplace(game->Device());
      game->Device()->GetImmediateContext(&context);
    }
    const auto frame = markers.size() + 1;
    if (frame > 4 && context->GetData(markers[frame - 5].Get(), nullptr, 0, 0) != S_OK) {
      aheadOfTheGpu.push_back(frame);
    }
    markers.push_back(work->Queue(context.Get()));
  };
  DemoGame demo {options};
  game = &demo;
  demo.Run();
  ASSERT_EQ(markers.size(), Frames);
  EXPECT_THAT(aheadOfTheGpu, IsEmpty());
}
