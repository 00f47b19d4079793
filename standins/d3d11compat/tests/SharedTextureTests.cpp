#include <gmock/gmock.h>

#include <wil/resource.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "HandleDuplication.h"
#include "KernelWaitWatch.h"
#include "TestTextures.h"

namespace {

constexpr UINT Width = 64;
constexpr UINT Height = 32;

// A distinct opaque colour per frame number.
uint32_t FrameColour(uint64_t frame) {
  return 0xFF000000u
    | static_cast<uint32_t>((frame * 0x3A1F27u + 0x104080u) & 0xFFFFFFu);
}

std::wstring SignalName(DWORD parentId, const wchar_t* what, uint64_t batch) {
  return L"d3d11compat-test/" + std::to_wstring(parentId) + L"/" + what + L"/"
    + std::to_wstring(batch);
}

// A handle value of the parent's, duplicated into this process the way the
// layer does it.
wil::unique_handle DuplicateFromParent(
  HANDLE parent,
  const std::wstring& value) {
  return DuplicateHandleFrom(parent, std::stoull(value), GENERIC_READ);
}

std::wstring HandleValue(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<uintptr_t>(handle));
}

// Reads frames 1..count of a ring that its parent publishes, one batch of
// ring-size frames at a time, each after waiting on its context for the
// frame's fence value. Arguments: parent id, frame count, fence handle,
// ring texture handles.
CORVANE_TEST_CHILD(ReadRing) {
  const auto parentId = static_cast<DWORD>(std::stoul(args.at(0)));
  const auto frameCount = std::stoull(args.at(1));
  wil::unique_handle parent {OpenProcess(PROCESS_DUP_HANDLE, FALSE, parentId)};
  if (!parent) {
    return 2;
  }
  auto device = CreateCompatDevice();
  if (!device.mContext) {
    return 3;
  }
  const auto fenceHandle = DuplicateFromParent(parent.get(), args.at(2));
  ComPtr<ID3D11Fence> fence;
  if (FAILED(device.mDevice->OpenSharedFence(
        fenceHandle.get(), IID_PPV_ARGS(&fence)))) {
    return 4;
  }
  std::vector<ComPtr<ID3D11Texture2D>> ring;
  for (size_t i = 3; i < args.size(); ++i) {
    const auto handle = DuplicateFromParent(parent.get(), args[i]);
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device.mDevice->OpenSharedResource1(
          handle.get(), IID_PPV_ARGS(&texture)))) {
      return 5;
    }
    ring.push_back(texture);
  }
  const auto ringSize = ring.size();
  for (uint64_t frame = 1; frame <= frameCount; ++frame) {
    const auto batch = (frame - 1) / ringSize;
    if (
      (frame - 1) % ringSize == 0
      && !TestSignal {SignalName(parentId, L"published", batch)}.Wait()) {
      return 6;
    }
    if (FAILED(device.mContext->Wait(fence.Get(), frame))) {
      return 7;
    }
    if (!IsSolid(
          device.mContext.Get(),
          ring[frame % ringSize].Get(),
          FrameColour(frame))) {
      return 100 + static_cast<int>(frame);
    }
    if (frame % ringSize == 0 || frame == frameCount) {
      TestSignal {SignalName(parentId, L"read", batch)}.Set();
    }
  }
  return 0;
}

struct RingCase {
  UINT mRingSize;
  uint64_t mFrameCount;
};

void PrintTo(const RingCase& c, std::ostream* out) {
  *out << c.mRingSize << " textures, " << c.mFrameCount << " frames";
}

class SharedRingTest : public testing::TestWithParam<RingCase> {};

// The host's road: each frame is copied into ring texture v mod n of a
// shared ring and the shared fence is signalled with v; another process
// that waits for v on its context reads exactly frame v.
TEST_P(SharedRingTest, EachWaitInAnotherProcessSeesItsOwnFrame) {
  const auto [ringSize, frameCount] = GetParam();
  auto host = CreateCompatDevice();
  ASSERT_TRUE(host.mContext);
  ComPtr<ID3D11Fence> fence;
  ASSERT_EQ(
    host.mDevice->CreateFence(0, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&fence)),
    S_OK);
  const wil::unique_handle fenceHandle {
    CreateSharedHandle(fence.Get(), GENERIC_READ)};
  std::vector<ComPtr<ID3D11Texture2D>> ring;
  std::vector<wil::unique_handle> ringHandles;
  std::vector<std::wstring> childArgs {
    std::to_wstring(GetCurrentProcessId()),
    std::to_wstring(frameCount),
    HandleValue(fenceHandle.get())};
  for (UINT i = 0; i < ringSize; ++i) {
    ring.push_back(
      CreateTestTexture(
        host.mDevice.Get(), Width, Height, {.mMiscFlags = SharedNtHandle}));
    ringHandles.emplace_back(CreateSharedHandle(ring.back().Get()));
    childArgs.push_back(HandleValue(ringHandles.back().get()));
  }

  // The signals exist before the reader starts and as long as it runs.
  const auto batchCount = (frameCount + ringSize - 1) / ringSize;
  std::vector<std::unique_ptr<TestSignal>> published;
  std::vector<std::unique_ptr<TestSignal>> read;
  for (uint64_t batch = 0; batch < batchCount; ++batch) {
    published.push_back(std::make_unique<TestSignal>(
      SignalName(GetCurrentProcessId(), L"published", batch)));
    read.push_back(std::make_unique<TestSignal>(
      SignalName(GetCurrentProcessId(), L"read", batch)));
  }

  ChildProcess reader {"ReadRing", childArgs};
  for (uint64_t batch = 0; batch < batchCount; ++batch) {
    const auto first = batch * ringSize + 1;
    for (auto frame = first; frame < first + ringSize && frame <= frameCount;
         ++frame) {
      const auto source = CreateSolidTexture(
        host.mDevice.Get(), Width, Height, FrameColour(frame));
      host.mContext->CopySubresourceRegion(
        ring[frame % ringSize].Get(), 0, 0, 0, 0, source.Get(), 0, nullptr);
      ASSERT_EQ(host.mContext->Signal(fence.Get(), frame), S_OK);
    }
    published[batch]->Set();
    ASSERT_TRUE(read[batch]->Wait()) << "reader exited with " << reader.Wait(0);
  }
  EXPECT_EQ(reader.Wait(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
  Rings,
  SharedRingTest,
  testing::Values(RingCase {1, 1}, RingCase {3, 6}));

class SharedTextureTest : public testing::Test {
 protected:
  void SetUp() override {
    mWriter = CreateCompatDevice();
    mReader = CreateCompatDevice();
    ASSERT_TRUE(mWriter.mContext);
    ASSERT_TRUE(mReader.mContext);
  }

  // A texture and a fence of the writer's that other devices can open.
  ComPtr<ID3D11Texture2D> CreateSharedTexture() {
    return CreateTestTexture(
      mWriter.mDevice.Get(), Width, Height, {.mMiscFlags = SharedNtHandle});
  }
  ComPtr<ID3D11Fence> CreateSharedFence() {
    ComPtr<ID3D11Fence> fence;
    EXPECT_EQ(
      mWriter.mDevice->CreateFence(
        0, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&fence)),
      S_OK);
    return fence;
  }

  // Opens a texture of the writer's on the reader's device.
  ComPtr<ID3D11Texture2D> OpenOnReader(ID3D11Texture2D* texture) {
    const wil::unique_handle handle {CreateSharedHandle(texture)};
    ComPtr<ID3D11Texture2D> opened;
    EXPECT_EQ(
      mReader.mDevice->OpenSharedResource1(handle.get(), IID_PPV_ARGS(&opened)),
      S_OK);
    return opened;
  }
  ComPtr<ID3D11Fence> OpenOnReader(ID3D11Fence* fence) {
    const wil::unique_handle handle {CreateSharedHandle(fence)};
    ComPtr<ID3D11Fence> opened;
    EXPECT_EQ(
      mReader.mDevice->OpenSharedFence(handle.get(), IID_PPV_ARGS(&opened)),
      S_OK);
    return opened;
  }
  void Fill(ID3D11Texture2D* texture, uint32_t colour) {
    const std::vector<uint32_t> pixels(Width * Height, colour);
    mWriter.mContext->UpdateSubresource(
      texture, 0, nullptr, pixels.data(), Width * 4, 0);
  }

  CompatDevice mWriter;
  CompatDevice mReader;
};

TEST_F(
  SharedTextureTest,
  WaitForValueNotSignalledYetHoldsBackReadsUntilTheSignal) {
  const auto texture = CreateSharedTexture();
  const auto fence = CreateSharedFence();
  ASSERT_TRUE(fence);
  const auto readerTexture = OpenOnReader(texture.Get());
  const auto readerFence = OpenOnReader(fence.Get());

  Fill(texture.Get(), FrameColour(1));
  ASSERT_EQ(mWriter.mContext->Signal(fence.Get(), 1), S_OK);
  ASSERT_EQ(mReader.mContext->Wait(readerFence.Get(), 1), S_OK);
  EXPECT_TRUE(
    IsSolid(mReader.mContext.Get(), readerTexture.Get(), FrameColour(1)));

  Fill(texture.Get(), FrameColour(2));
  ASSERT_EQ(mReader.mContext->Wait(readerFence.Get(), 2), S_OK);
  std::atomic<bool> signalled {false};
  std::atomic<bool> readBeforeSignal {false};
  std::atomic<DWORD> readerThread {0};
  bool sawFrame2 = false;
  // The read's endless wait for the fence: once the reader is in it, the
  // read cannot have ended before the signal.
  KernelWaitWatch fenceWaits {
    GetModuleHandleW(nullptr), [&](HANDLE, DWORD timeoutMs) {
      return GetCurrentThreadId() == readerThread && timeoutMs == INFINITE;
    }};
  std::thread read {[&] {
    readerThread = GetCurrentThreadId();
    sawFrame2 =
      IsSolid(mReader.mContext.Get(), readerTexture.Get(), FrameColour(2));
    readBeforeSignal = !signalled;
  }};
  EXPECT_TRUE(fenceWaits.WaitForWaits(1));
  signalled = true;
  EXPECT_EQ(mWriter.mContext->Signal(fence.Get(), 2), S_OK);
  read.join();
  EXPECT_FALSE(readBeforeSignal);
  EXPECT_TRUE(sawFrame2);
}

TEST_F(SharedTextureTest, ValueSignalledBeforeTheOpenIsSeen) {
  const auto texture = CreateSharedTexture();
  const auto fence = CreateSharedFence();
  ASSERT_TRUE(fence);
  Fill(texture.Get(), FrameColour(7));
  ASSERT_EQ(mWriter.mContext->Signal(fence.Get(), 7), S_OK);

  const auto readerFence = OpenOnReader(fence.Get());
  const auto readerTexture = OpenOnReader(texture.Get());
  EXPECT_EQ(readerFence->GetCompletedValue(), 7u);
  ASSERT_EQ(mReader.mContext->Wait(readerFence.Get(), 7), S_OK);
  EXPECT_TRUE(
    IsSolid(mReader.mContext.Get(), readerTexture.Get(), FrameColour(7)));
}

TEST_F(SharedTextureTest, RenderTargetAndCommandListWritesArePublished) {
  const auto rendered = CreateSharedTexture();
  const auto recorded = CreateSharedTexture();
  const auto fence = CreateSharedFence();
  ASSERT_TRUE(fence);
  const auto readerRendered = OpenOnReader(rendered.Get());
  const auto readerRecorded = OpenOnReader(recorded.Get());
  const auto readerFence = OpenOnReader(fence.Get());

  ComPtr<ID3D11RenderTargetView> view;
  ASSERT_EQ(
    mWriter.mDevice->CreateRenderTargetView(rendered.Get(), nullptr, &view),
    S_OK);
  const float green[4] {0, 1, 0, 1};
  mWriter.mContext->ClearRenderTargetView(view.Get(), green);

  ComPtr<ID3D11DeviceContext> deferred;
  ASSERT_EQ(mWriter.mDevice->CreateDeferredContext(0, &deferred), S_OK);
  const auto source =
    CreateSolidTexture(mWriter.mDevice.Get(), Width, Height, FrameColour(3));
  deferred->CopyResource(recorded.Get(), source.Get());
  ComPtr<ID3D11CommandList> commands;
  ASSERT_EQ(deferred->FinishCommandList(FALSE, &commands), S_OK);
  mWriter.mContext->ExecuteCommandList(commands.Get(), FALSE);

  ASSERT_EQ(mWriter.mContext->Signal(fence.Get(), 1), S_OK);
  ASSERT_EQ(mReader.mContext->Wait(readerFence.Get(), 1), S_OK);
  EXPECT_TRUE(
    IsSolid(mReader.mContext.Get(), readerRendered.Get(), 0xFF00FF00u));
  EXPECT_TRUE(
    IsSolid(mReader.mContext.Get(), readerRecorded.Get(), FrameColour(3)));
}

TEST_F(SharedTextureTest, KeyedMutexHandsContentsOverAtReleaseAndAcquire) {
  const std::vector<uint32_t> initial(Width * Height, FrameColour(1));
  const auto texture = CreateTestTexture(
    mWriter.mDevice.Get(),
    Width,
    Height,
    {.mMiscFlags = SharedKeyedMutex, .mTexels = initial.data()});
  const auto readerTexture = OpenOnReader(texture.Get());
  ComPtr<IDXGIKeyedMutex> writerMutex;
  ComPtr<IDXGIKeyedMutex> readerMutex;
  ASSERT_EQ(texture.As(&writerMutex), S_OK);
  ASSERT_EQ(readerTexture.As(&readerMutex), S_OK);

  // The initial data is there for the first holder of key 0.
  ASSERT_EQ(readerMutex->AcquireSync(0, 1000), S_OK);
  EXPECT_TRUE(
    IsSolid(mReader.mContext.Get(), readerTexture.Get(), FrameColour(1)));
  EXPECT_EQ(writerMutex->AcquireSync(0, 0), static_cast<HRESULT>(WAIT_TIMEOUT));

  std::atomic<HRESULT> acquired {E_FAIL};
  std::atomic<DWORD> writerThread {0};
  // The writer's acquisition waits for the reader's release.
  KernelWaitWatch acquireWaits {
    GetModuleHandleW(nullptr), [&](HANDLE, DWORD timeoutMs) {
      return GetCurrentThreadId() == writerThread && timeoutMs == INFINITE;
    }};
  std::thread writer {[&] {
    writerThread = GetCurrentThreadId();
    acquired = writerMutex->AcquireSync(1, INFINITE);
  }};
  const auto source =
    CreateSolidTexture(mReader.mDevice.Get(), Width, Height, FrameColour(2));
  mReader.mContext->CopyResource(readerTexture.Get(), source.Get());
  EXPECT_TRUE(acquireWaits.WaitForWaits(1));
  EXPECT_EQ(acquired.load(), E_FAIL);
  ASSERT_EQ(readerMutex->ReleaseSync(1), S_OK);
  writer.join();
  ASSERT_EQ(acquired.load(), S_OK);
  EXPECT_TRUE(IsSolid(mWriter.mContext.Get(), texture.Get(), FrameColour(2)));
  EXPECT_EQ(readerMutex->AcquireSync(1, 0), static_cast<HRESULT>(WAIT_TIMEOUT));
  EXPECT_EQ(writerMutex->ReleaseSync(0), S_OK);
  EXPECT_EQ(readerMutex->AcquireSync(0, 0), S_OK);
  EXPECT_EQ(readerMutex->ReleaseSync(0), S_OK);
}

// The host's software paint: a keyed-mutex texture with the frame as
// initial data, opened again on the same device and copied into a ring
// texture under key 0.
TEST_F(
  SharedTextureTest,
  KeyedMutexTextureOpenedOnItsOwnDeviceCopiesItsInitialData) {
  const std::vector<uint32_t> frame(Width * Height, FrameColour(5));
  const auto painted = CreateTestTexture(
    mWriter.mDevice.Get(),
    Width,
    Height,
    {.mMiscFlags = SharedKeyedMutex, .mTexels = frame.data()});
  const wil::unique_handle handle {CreateSharedHandle(painted.Get())};
  ComPtr<ID3D11Texture2D> opened;
  ASSERT_EQ(
    mWriter.mDevice->OpenSharedResource1(handle.get(), IID_PPV_ARGS(&opened)),
    S_OK);
  ComPtr<IDXGIKeyedMutex> mutex;
  ASSERT_EQ(opened.As(&mutex), S_OK);
  ASSERT_EQ(mutex->AcquireSync(0, 500), S_OK);
  const auto ring = CreateSharedTexture();
  mWriter.mContext->CopySubresourceRegion(
    ring.Get(), 0, 0, 0, 0, opened.Get(), 0, nullptr);
  EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
  EXPECT_TRUE(IsSolid(mWriter.mContext.Get(), ring.Get(), FrameColour(5)));
}

TEST(SharedTextureLimitsTest, UnsupportedSharedDescriptionsAreRejected) {
  auto device = CreateCompatDevice();
  ASSERT_TRUE(device.mDevice);
  const D3D11_TEXTURE2D_DESC supported {
    .Width = 16,
    .Height = 16,
    .MipLevels = 1,
    .ArraySize = 1,
    .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
    .SampleDesc = {1, 0},
    .Usage = D3D11_USAGE_DEFAULT,
    .BindFlags = D3D11_BIND_SHADER_RESOURCE,
    .MiscFlags = SharedNtHandle,
  };
  ComPtr<ID3D11Texture2D> texture;
  EXPECT_EQ(
    device.mDevice->CreateTexture2D(&supported, nullptr, &texture), S_OK);

  const struct {
    const char* mName;
    void (*mChange)(D3D11_TEXTURE2D_DESC&);
  } cases[] {
    {"mip levels", [](auto& desc) { desc.MipLevels = 2; }},
    {"array", [](auto& desc) { desc.ArraySize = 2; }},
    {"format", [](auto& desc) { desc.Format = DXGI_FORMAT_R32_FLOAT; }},
    {"usage", [](auto& desc) { desc.Usage = D3D11_USAGE_DYNAMIC; }},
    {"keyed mutex with legacy sharing",
     [](auto& desc) {
       desc.MiscFlags |= D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
     }},
  };
  for (const auto& [name, change]: cases) {
    auto desc = supported;
    change(desc);
    EXPECT_EQ(
      device.mDevice->CreateTexture2D(&desc, nullptr, &texture), E_INVALIDARG)
      << name;
  }
}

}// namespace
