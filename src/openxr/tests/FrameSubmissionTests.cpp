// The layer in a game, end to end: a host process publishes frames through
// the shared block, the game submits through the layer onto the fake
// runtime, and the tests look at the layer list and the drawn pixels.

#include <gmock/gmock.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "D3D11TestSupport.h"
#include "DataFolders.h"
#include "LogCapture.h"
#include "FakeRuntime.h"
#include "HandleDuplication.h"
#include "KeepAliveThread.h"
#include "LayerLibrary.h"
#include "PoseMatchers.h"
#include "SharedMemoryMapping.h"
#include "TestHost.h"
#include "WaitUntil.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr uint32_t FrameWidth = 64;
constexpr uint32_t FrameHeight = 32;

enum HostCommand { Pause, Resume, Publish, Resize, Abandon, Hold, Release, Quit, CommandCount };
constexpr std::array<const wchar_t*, CommandCount> CommandNames {
  L"pause", L"resume", L"publish", L"resize", L"abandon", L"hold", L"release", L"quit"};

HANDLE CommandEvent(const std::wstring& prefix, const wchar_t* name) {
  return CreateEventW(nullptr, FALSE, FALSE, (prefix + L"/" + name).c_str());
}

// A host: keeps its block alive until paused, and answers each command by
// setting the "done" event.
CORVANE_TEST_CHILD(Host) {
  const auto& prefix = args.at(0);
  TestHost host {std::stoul(args.at(1)), FrameWidth, FrameHeight};
  KeepAliveThread keepAlive {host};
  std::array<HANDLE, CommandCount> commands {};
  for (size_t i = 0; i < CommandCount; ++i) {
    commands[i] = CommandEvent(prefix, CommandNames[i]);
  }
  const auto done = CommandEvent(prefix, L"done");
  SetEvent(done);
  while (true) {
    const auto result
      = WaitForMultipleObjects(CommandCount, commands.data(), FALSE, INFINITE);
    switch (result - WAIT_OBJECT_0) {
      case Pause:
        keepAlive.Pause();
        break;
      case Resume:
        keepAlive.Resume();
        break;
      case Publish:
        host.PublishFrames();
        break;
      case Resize:
        host.Resize(FrameWidth + 16, FrameHeight + 8);
        host.PublishFrames();
        break;
      case Abandon: {
        const auto mutex = reinterpret_cast<HANDLE>(host.Block().mMutexHandle);
        std::thread {[mutex] { WaitForSingleObject(mutex, INFINITE); }}.join();
        break;
      }
      // The block's mutex, held by this thread from Hold to Release.
      case Hold:
        WaitForSingleObject(reinterpret_cast<HANDLE>(host.Block().mMutexHandle), INFINITE);
        break;
      case Release:
        ReleaseMutex(reinterpret_cast<HANDLE>(host.Block().mMutexHandle));
        break;
      case Quit:
        SetEvent(done);
        return 0;
      default:
        return 1;
    }
    SetEvent(done);
  }
}

// A game that leaves its instance and session behind and ends its process
// at once; the signal tells whether anything was destroyed through the
// runtime after that.
CORVANE_TEST_CHILD(GameThatExits) {
  TestSignal destroyed {args.at(0)};
  auto& runtime = FakeRuntime::Get();
  runtime.Reset();
  LayerLibrary layer;
  const auto device = CreateCompatDevice().mDevice;
  const auto instance = layer.CreateInstance("HelloXR");
  XrSession session {XR_NULL_HANDLE};
  if (XR_FAILED(layer.CreateSession(instance, device.Get(), &session))
      || runtime.mLiveSpaces == 0) {
    return 2;
  }
  runtime.mOnDestroy = [&destroyed] { destroyed.Set(); };
  ExitProcess(0);
}

class HostProcess {
 public:
  explicit HostProcess(size_t slotCount)
    : mPrefix(
        L"corvane-test/" + std::to_wstring(GetCurrentProcessId()) + L"/host"
        + std::to_wstring(++sCount)),
      mDone(CommandEvent(mPrefix, L"done")),
      mProcess("Host", {mPrefix, std::to_wstring(slotCount)}) {
    for (size_t i = 0; i < CommandCount; ++i) {
      mCommands[i].reset(CommandEvent(mPrefix, CommandNames[i]));
    }
    if (WaitForSingleObject(mDone.get(), ChildWaitMs) != WAIT_OBJECT_0) {
      throw std::runtime_error("The host did not start");
    }
    auto mapping = SharedMemoryMapping::OpenExisting();
    if (!mapping) {
      throw std::runtime_error("The host has no block");
    }
    mBlock = std::move(*mapping);
  }

  void Send(HostCommand command) {
    SetEvent(mCommands[command].get());
    if (WaitForSingleObject(mDone.get(), ChildWaitMs) != WAIT_OBJECT_0) {
      throw std::runtime_error("The host did not answer");
    }
  }
  void Kill() {
    mProcess.Kill();
  }
  DWORD Wait() {
    return mProcess.Wait();
  }
  DWORD Id() const {
    return mProcess.Id();
  }
  IPC::SharedMemory& Block() const {
    return *mBlock.Get();
  }

 private:
  static inline int sCount {0};
  std::wstring mPrefix;
  wil::unique_handle mDone;
  std::array<wil::unique_handle, CommandCount> mCommands;
  ChildProcess mProcess;
  SharedMemoryMapping mBlock;
};

// Waits until the block's keep-alive stamp is more than a second old.
bool WaitUntilStale(const IPC::SharedMemory& block) {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return WaitUntil([&] {
    LARGE_INTEGER now {};
    QueryPerformanceCounter(&now);
    return now.QuadPart - std::atomic_ref(const_cast<int64_t&>(block.mKeepAliveTime)).load()
      > frequency.QuadPart;
  });
}

Pose YawPitch(float yaw, float pitch, Vector3 position) {
  return {
    QuaternionMultiply(
      QuaternionFromAxisAngle({1, 0, 0}, pitch), QuaternionFromAxisAngle({0, 1, 0}, yaw)),
    position};
}

Pose ToPose(const XrPosef& pose) {
  return std::bit_cast<Pose>(pose);
}

class FrameSubmissionTest : public testing::Test {
 protected:
  FrameSubmissionTest() {
    auto& runtime = FakeRuntime::Get();
    runtime.Reset();
    // The stage lies 1.22 m below the local origin, so the reference pose
    // starts as the identity.
    runtime.mStagePose = {{0, 0, 0, 1}, {0, -1.22f, 0}};
    runtime.mViewPose = {{0, 0, 0, 1}, {0, 0, 0}};
  }

  void SetUp() override {
    ASSERT_FALSE(SharedMemoryMapping::OpenExisting()) << "a block is left over";
    mDevice = CreateCompatDevice().mDevice;
    mInstance = mLayer.CreateInstance("HelloXR");
    mEndFrame = mLayer.Lookup<PFN_xrEndFrame>(mInstance, "xrEndFrame");
    ASSERT_EQ(mLayer.CreateSession(mInstance, mDevice.Get(), &mSession), XR_SUCCESS);
    ASSERT_TRUE(mLog.Contains("game and runtime are supported"));
  }

  void TearDown() override {
    // What the layer logged tells why a frame went out as it did.
    if (HasFailure()) {
      for (const auto& line: mLog.Lines()) {
        std::printf("layer: [%s] %s\n", line.level.c_str(), line.text.c_str());
      }
    }
    if (mSession) {
      EXPECT_EQ(
        mLayer.Lookup<PFN_xrDestroySession>(mInstance, "xrDestroySession")(mSession),
        XR_SUCCESS);
    }
    mLayer.Lookup<PFN_xrDestroyInstance>(mInstance, "xrDestroyInstance")(mInstance);
  }

  // One frame with one game layer; the frame as the runtime received it.
  const FakeRuntime::Frame& EndFrame() {
    const auto layer = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&mGameLayer);
    XrFrameEndInfo info {XR_TYPE_FRAME_END_INFO};
    info.displayTime = ++mDisplayTime;
    info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    info.layerCount = 1;
    info.layers = &layer;
    EXPECT_EQ(mEndFrame(mSession, &info), XR_SUCCESS);
    const auto& frames = FakeRuntime::Get().mFrames;
    static const FakeRuntime::Frame none;
    return frames.empty() ? none : frames.back();
  }

  static bool PassedThrough(const FakeRuntime::Frame& frame) {
    return frame.mLayers.size() == 1 && frame.mQuads.empty();
  }

  // Pixels of a quad's image, checked against the host's frame of a slot
  // at an opacity.
  static void ExpectPixels(
    const XrCompositionLayerQuad& quad,
    size_t slot,
    float alpha,
    uint32_t width = FrameWidth,
    uint32_t height = FrameHeight) {
    const auto pixels
      = FakeRuntime::Get().ReadLastReleasedImage(quad.subImage.swapchain);
    ASSERT_EQ(pixels.size(), width * height);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const auto source = TestHost::Texel(slot, x, y);
        const auto actual = pixels[y * width + x];
        for (int shift = 0; shift < 32; shift += 8) {
          const auto expected = ((source >> shift) & 0xff) * alpha;
          if (std::abs(static_cast<float>((actual >> shift) & 0xff) - expected) > 2) {
            ++mismatches;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }

  LogCapture mLog;
  LayerLibrary mLayer;
  ComPtr<ID3D11Device5> mDevice;
  XrInstance mInstance {XR_NULL_HANDLE};
  XrSession mSession {XR_NULL_HANDLE};
  PFN_xrEndFrame mEndFrame {nullptr};
  XrCompositionLayerProjection mGameLayer {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  XrTime mDisplayTime {1000};
};

TEST_F(FrameSubmissionTest, WithoutHostFramesPassThroughSilently) {
  mLog.Clear();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(PassedThrough(EndFrame()));
  }
  EXPECT_EQ(mLog.Count("WARNING"), 0u);
  EXPECT_EQ(mLog.Count("ERROR"), 0u);
}

TEST_F(FrameSubmissionTest, QuadsFollowTheGameLayersInSlotOrder) {
  HostProcess host {4};
  auto& block = host.Block();
  IPC::AtomicSetFlags(block.mOverlays[1].mFlags, IPC::OverlayFlags::Hidden);
  block.mOverlays[3].mAlpha = 0.5f;

  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mLayers.size(), 4u);
  EXPECT_EQ(
    frame.mLayers[0], reinterpret_cast<const XrCompositionLayerBaseHeader*>(&mGameLayer));
  ASSERT_EQ(frame.mQuads.size(), 3u);
  EXPECT_NE(block.mLastOpenXRFrameTime, 0);
  EXPECT_NE(block.mWelcomeShownSince, 0);
  for (const auto& quad: frame.mQuads) {
    EXPECT_EQ(quad.layerFlags, XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT);
    EXPECT_EQ(quad.eyeVisibility, XR_EYE_VISIBILITY_BOTH);
    EXPECT_EQ(quad.subImage.imageRect.extent.width, static_cast<int32_t>(FrameWidth));
    EXPECT_EQ(quad.subImage.imageRect.extent.height, static_cast<int32_t>(FrameHeight));
    EXPECT_EQ(quad.size.width, TestHost::OverlayWidth);
    EXPECT_EQ(quad.size.height, TestHost::OverlayHeight);
    EXPECT_THAT(ToPose(quad.pose), PlacementNear(Pose {{0, 0, 0, 1}, {0, 0, -1}}));
  }
  // One swapchain per slot that yielded a quad, each with its slot's frame.
  EXPECT_NE(frame.mQuads[0].subImage.swapchain, frame.mQuads[1].subImage.swapchain);
  ExpectPixels(frame.mQuads[0], 0, 1);
  ExpectPixels(frame.mQuads[1], 2, 1);
  ExpectPixels(frame.mQuads[2], 3, 0.5f);

  // Later frames reuse the swapchains and the opened textures.
  const auto created = FakeRuntime::Get().mCreatedSwapchains.size();
  EXPECT_EQ(EndFrame().mQuads.size(), 3u);
  EXPECT_EQ(FakeRuntime::Get().mCreatedSwapchains.size(), created);
}

TEST_F(FrameSubmissionTest, HostMutexIsHeldAcrossTheNextLayersEndFrame) {
  HostProcess host {1};
  const wil::unique_process_handle hostProcess {
    OpenProcess(PROCESS_DUP_HANDLE, FALSE, host.Id())};
  const auto mutex = DuplicateHandleFrom(hostProcess.get(), host.Block().mMutexHandle, SYNCHRONIZE);
  ASSERT_TRUE(mutex);
  DWORD waitResult {};
  FakeRuntime::Get().mOnEndFrame = [&](const XrFrameEndInfo&) {
    std::thread {[&] { waitResult = WaitForSingleObject(mutex.get(), 0); }}.join();
  };
  EXPECT_EQ(EndFrame().mQuads.size(), 1u);
  EXPECT_EQ(waitResult, static_cast<DWORD>(WAIT_TIMEOUT));
  // Released afterwards.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), ChildWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  ReleaseMutex(mutex.get());
}

TEST_F(FrameSubmissionTest, AbandonedHostMutexIsTakenOver) {
  HostProcess host {1};
  host.Send(Abandon);
  EXPECT_EQ(EndFrame().mQuads.size(), 1u);
}

// The game's frame never waits for the host: while the host holds its
// mutex (loading its pages, or hung) frames pass through, and the overlays
// come back once it lets go.
TEST_F(FrameSubmissionTest, HostHoldingItsMutexCostsNoFrame) {
  HostProcess host {1};
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  host.Send(Hold);
  EXPECT_TRUE(PassedThrough(EndFrame()));
  EXPECT_TRUE(PassedThrough(EndFrame()));
  host.Send(Release);
  EXPECT_EQ(EndFrame().mQuads.size(), 1u);
}

// The block's mutex handle is the host's to write and may name any object:
// one that cannot be waited on, or one that is taken but not released as a
// mutex. The game keeps its frames and its process; the session lets go of
// the block, with one line for as long as the handle stays.
struct NoMutexCase {
  const char* mName;
  wil::unique_handle (*mCreate)();
  const char* mMessage;
  // Whether the frame still gets the overlays it was composed with.
  bool mComposed;
};

void PrintTo(const NoMutexCase& c, std::ostream* out) {
  *out << c.mName;
}

class NoMutexTest : public FrameSubmissionTest,
                    public testing::WithParamInterface<NoMutexCase> {};

TEST_P(NoMutexTest, CostsTheGameNeitherItsFramesNorItsProcess) {
  TestHost host {1, FrameWidth, FrameHeight};
  KeepAliveThread keepAlive {host};
  const auto object = GetParam().mCreate();
  ASSERT_TRUE(object);
  host.Block().mMutexHandle = reinterpret_cast<uint64_t>(object.get());

  mLog.Clear();
  auto& runtime = FakeRuntime::Get();
  for (int i = 0; i < 5; ++i) {
    const auto& frame = EndFrame();
    EXPECT_EQ(frame.mResult, XR_SUCCESS);
    ASSERT_FALSE(frame.mLayers.empty());
    EXPECT_EQ(frame.mLayers[0], reinterpret_cast<const XrCompositionLayerBaseHeader*>(&mGameLayer));
    EXPECT_EQ(frame.mQuads.size(), GetParam().mComposed ? 1u : 0u);
  }
  EXPECT_EQ(runtime.mEndFrameCalls, 5u);
  EXPECT_EQ(mLog.Count(GetParam().mMessage), 1u);
  EXPECT_EQ(mLog.Count("ERROR"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  NoMutexTest,
  testing::Values(
    // A section duplicates like a mutex but cannot be waited on.
    NoMutexCase {
      "Section",
      [] {
        return wil::unique_handle {
          CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr)};
      },
      "ERROR: Waiting for the host's mutex failed",
      false},
    // A semaphore is taken by the wait, but ReleaseMutex refuses it.
    NoMutexCase {
      "Semaphore",
      [] { return wil::unique_handle {CreateSemaphoreW(nullptr, 1000, 1000, nullptr)}; },
      "ERROR: Releasing the host's mutex failed",
      true}));

class LayerLimitTest : public FrameSubmissionTest {
 protected:
  LayerLimitTest() {
    // Sessions read the limit when they are created.
    FakeRuntime::Get().mMaxLayerCount = 3;
  }
};

TEST_F(LayerLimitTest, CapsTheQuadsAfterTheGameLayers) {
  HostProcess host {4};
  IPC::AtomicSetFlags(host.Block().mOverlays[0].mFlags, IPC::OverlayFlags::Hidden);
  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mLayers.size(), 3u);
  ExpectPixels(frame.mQuads[0], 1, 1);
  ExpectPixels(frame.mQuads[1], 2, 1);
}

TEST_F(FrameSubmissionTest, DisabledStaleAndGoneHostsGetFramesPassedThrough) {
  HostProcess host {1};
  auto& block = host.Block();
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);

  IPC::AtomicClearFlags(block.mFlags, IPC::SharedMemoryFlags::OpenXREnabled);
  const auto stamp = block.mLastOpenXRFrameTime;
  EXPECT_TRUE(PassedThrough(EndFrame()));
  EXPECT_EQ(block.mLastOpenXRFrameTime, stamp);
  IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::OpenXREnabled);
  EXPECT_EQ(EndFrame().mQuads.size(), 1u);

  // A host that stops stamping is gone once its stamp is over a second old;
  // the session detaches and attaches again when the host comes back.
  host.Send(Pause);
  ASSERT_TRUE(WaitUntilStale(block));
  EXPECT_TRUE(PassedThrough(EndFrame()));
  EXPECT_TRUE(mLog.Contains("WARNING: Feeder has gone away - keepalive too old"));
  block.mWelcomeShownSince = 0;
  host.Send(Resume);
  EXPECT_EQ(EndFrame().mQuads.size(), 1u);
  EXPECT_NE(block.mWelcomeShownSince, 0);
}

TEST_F(FrameSubmissionTest, KilledHostLeavesFramesPassingThrough) {
  HostProcess host {2};
  ASSERT_EQ(EndFrame().mQuads.size(), 2u);
  host.Kill();
  // Until the stamp goes stale the layer cannot reach the dead host's
  // handles; afterwards it detaches. No frame waits for anything.
  EXPECT_TRUE(WaitUntil(
    [&] {
      EXPECT_TRUE(PassedThrough(EndFrame()));
      return mLog.Contains("Feeder has gone away");
    },
    DefaultPatience,
    std::chrono::milliseconds {50}));
  EXPECT_TRUE(PassedThrough(EndFrame()));
}

TEST_F(FrameSubmissionTest, RestartedHostIsAttachedAfresh) {
  {
    HostProcess first {1};
    ASSERT_EQ(EndFrame().mQuads.size(), 1u);
    first.Send(Quit);
    first.Wait();
  }
  // The quitting host zeroed the block: the session stays attached and
  // passes frames through.
  EXPECT_TRUE(PassedThrough(EndFrame()));
  HostProcess second {2};
  EXPECT_TRUE(PassedThrough(EndFrame()));
  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 2u);
  ExpectPixels(frame.mQuads[1], 1, 1);
}

TEST_F(FrameSubmissionTest, RecenterTakesTheHeadingAndPositionOfTheHead) {
  HostProcess host {1};
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  FakeRuntime::Get().mViewPose = YawPitch(
    std::numbers::pi_v<float> / 2, -std::numbers::pi_v<float> / 6, {1, 0.5f, 2});
  ++host.Block().mRecenterCount;
  const Pose reference {
    {0, std::sin(std::numbers::pi_v<float> / 4), 0, std::cos(std::numbers::pi_v<float> / 4)},
    {1, 0.5f, 2}};
  EXPECT_THAT(
    ToPose(EndFrame().mQuads.at(0).pose),
    PlacementNear(PoseMultiply(reference, host.Block().mOverlays[0].mPose)));
}

TEST_F(FrameSubmissionTest, HeadLockedAndViewRelativeSlotsAreSubmittedInViewSpace) {
  HostProcess host {2};
  auto& block = host.Block();
  const Pose headPose {{0, 0, 0, 1}, {0.2f, -0.1f, -0.7f}};
  block.mOverlays[0].mPose = headPose;
  IPC::AtomicSetFlags(block.mOverlays[0].mFlags, IPC::OverlayFlags::HeadLocked);
  block.mOverlays[1].mPose = {{0, 0, 0, 1}, {0.5f, 0.25f, -2}};
  FakeRuntime::Get().mViewPose = block.mOverlays[1].mPose;

  const auto first = EndFrame();
  ASSERT_EQ(first.mQuads.size(), 2u);
  EXPECT_THAT(ToPose(first.mQuads[0].pose), PlacementNear(headPose));
  EXPECT_NE(first.mQuads[0].space, first.mQuads[1].space);
  const auto viewSpace = first.mQuads[0].space;

  IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  const auto& second = EndFrame();
  ASSERT_EQ(second.mQuads.size(), 2u);
  EXPECT_EQ(second.mQuads[0].space, viewSpace);
  EXPECT_THAT(ToPose(second.mQuads[0].pose), PlacementNear(headPose));
  EXPECT_EQ(second.mQuads[1].space, viewSpace);
  EXPECT_THAT(ToPose(second.mQuads[1].pose), PlacementNear(Pose {{0, 0, 0, 1}, {0, 0, 0}}));
}

TEST_F(FrameSubmissionTest, GazeFadingFollowsTheDistanceOutsideThePage) {
  HostProcess host {1};
  auto& slot = host.Block().mOverlays[0];
  slot.mFadeStartDistance = 0.1f;
  slot.mFadeEndDistance = 0.3f;
  slot.mFadeMinimumAlpha = 0;
  IPC::AtomicSetFlags(slot.mFlags, IPC::OverlayFlags::FadeOut);
  // The viewer looks along -Z from the origin; the page's left edge lies
  // `distance` to the right of the gaze point.
  const auto place = [&slot](float distance) {
    slot.mPose = {{0, 0, 0, 1}, {TestHost::OverlayWidth / 2 + distance, 0, -1}};
  };

  place(0);
  auto frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 1u);
  ExpectPixels(frame.mQuads[0], 0, 1);

  place(0.2f);
  frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 1u);
  ExpectPixels(frame.mQuads[0], 0, 0.5f);

  place(0.3f);
  EXPECT_TRUE(EndFrame().mQuads.empty());
  place(2);
  EXPECT_TRUE(EndFrame().mQuads.empty());
}

TEST_F(FrameSubmissionTest, NewGenerationReopensTheTextureAndResizesTheSwapchain) {
  HostProcess host {1};
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  host.Send(Resize);
  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 1u);
  const auto& created = FakeRuntime::Get().mCreatedSwapchains;
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created.back().width, FrameWidth + 16);
  EXPECT_EQ(created.back().height, FrameHeight + 8);
  EXPECT_EQ(FakeRuntime::Get().mDestroyedSwapchains, 1u);
  ExpectPixels(frame.mQuads[0], 0, 1, FrameWidth + 16, FrameHeight + 8);
}

TEST_F(FrameSubmissionTest, GamesPipelineStateIsRestored) {
  HostProcess host {1};
  ComPtr<ID3D11DeviceContext> context;
  mDevice->GetImmediateContext(&context);
  const D3D11_VIEWPORT viewport {3, 4, 50, 60, 0, 1};
  context->RSSetViewports(1, &viewport);
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  UINT count {1};
  D3D11_VIEWPORT after {};
  context->RSGetViewports(&count, &after);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(after.TopLeftX, 3);
  EXPECT_EQ(after.Width, 50);
}

// The record now drawn for a slot, asking for screenshots.
const IPC::FrameTexture& RequestScreenshot(IPC::Overlay& slot) {
  auto& record = slot.mFrames[slot.mFrameCount % IPC::Overlay::FrameCount];
  record.mScreenshotRequested = 1;
  return record;
}

TEST_F(FrameSubmissionTest, ScreenshotsOfAFrameAreSavedOnce) {
  HostProcess host {1};
  auto& slot = host.Block().mOverlays[0];
  const auto files = [&slot](const IPC::FrameTexture& record) {
    const auto stem = std::to_wstring(slot.mId) + L"-"
      + std::to_wstring(record.mCopyTime) + L"-openxr-";
    const auto folder = GetScreenshotsFolder();
    return std::array {folder / (stem + L"ipc.dds"), folder / (stem + L"swapchain.dds")};
  };

  const auto& first = RequestScreenshot(slot);
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  for (const auto& file: files(first)) {
    EXPECT_GT(std::filesystem::file_size(file), FrameWidth * FrameHeight * 4) << file;
    std::filesystem::remove(file);
  }
  // The request stays on the record; drawing it again saves nothing.
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  for (const auto& file: files(first)) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }

  host.Send(Resize);
  const auto& second = RequestScreenshot(slot);
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  for (const auto& file: files(second)) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    std::filesystem::remove(file);
  }
}

TEST_F(FrameSubmissionTest, ScreenshotWithoutAFolderCostsNoFrame) {
  HostProcess host {1};
  // A file where the screenshots folder belongs keeps it from being made.
  const auto folder = GetDataFolder() / L"screenshots";
  std::filesystem::remove_all(folder);
  std::ofstream {folder}.put('x');
  RequestScreenshot(host.Block().mOverlays[0]);
  const auto quads = EndFrame().mQuads.size();
  std::filesystem::remove(folder);
  EXPECT_EQ(quads, 1u);
}

TEST_F(FrameSubmissionTest, ViewRelativeQuadsAreValidBeforeTheViewIsLocated) {
  HostProcess host {1};
  auto& block = host.Block();
  block.mOverlays[0].mPose = {{0, 0, 0, 1}, {0.5f, 0.25f, -2}};
  IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  FakeRuntime::Get().mViewLocationFlags = 0;
  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 1u);
  EXPECT_THAT(ToPose(frame.mQuads[0].pose), PlacementNear(block.mOverlays[0].mPose));
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float Huge = 3.4e38f;

enum class Outcome {
  // The slot gets no quad this frame.
  Skipped,
  // The slot's current frame is drawn.
  Shown,
  // The slot's quad shows the frame drawn before the value arrived.
  LastFrameShown,
};

// A value that another process may write into a slot, and what the game
// shows of that slot meanwhile.
struct HostileValue {
  const char* mName;
  void (*mWrite)(IPC::SharedMemory& block, IPC::Overlay& slot);
  Outcome mOutcome;
  // The head while the value is there.
  Pose mHead {{0, 0, 0, 1}, {0, 0, 0}};
};

const Pose HeadTurned = YawPitch(std::numbers::pi_v<float> / 4, 0, {0, 0, 0});

const HostileValue HostileValues[] {
  {"ZeroOrientation",
   [](auto&, auto& slot) { slot.mPose.orientation = {0, 0, 0, 0}; },
   Outcome::Skipped},
  {"OrientationOfLengthTwo",
   [](auto&, auto& slot) { slot.mPose.orientation = {0, 0, 0, 2}; },
   Outcome::Skipped},
  {"OrientationWithNaN",
   [](auto&, auto& slot) { slot.mPose.orientation = {NaN, 0, 0, 1}; },
   Outcome::Skipped},
  {"InfiniteOrientation",
   [](auto&, auto& slot) { slot.mPose.orientation = {Infinity, 0, 0, 1}; },
   Outcome::Skipped},
  {"TinyOrientation",
   [](auto&, auto& slot) { slot.mPose.orientation = {0, 1e-20f, 0, 0}; },
   Outcome::Skipped},
  {"OrientationNearUnitIsNormalised",
   [](auto&, auto& slot) { slot.mPose.orientation = {0, 0.6f, 0, 0.803f}; },
   Outcome::Shown},
  {"InfinitePosition",
   [](auto&, auto& slot) { slot.mPose.position.x = Infinity; },
   Outcome::Skipped},
  {"NaNPosition", [](auto&, auto& slot) { slot.mPose.position.y = NaN; }, Outcome::Skipped},
  {"HeadLockedNaNPosition",
   [](auto&, auto& slot) {
     IPC::AtomicSetFlags(slot.mFlags, IPC::OverlayFlags::HeadLocked);
     slot.mPose.position.z = NaN;
   },
   Outcome::Skipped},
  {"FadingSlotWithNaNPosition",
   [](auto&, auto& slot) {
     IPC::AtomicSetFlags(slot.mFlags, IPC::OverlayFlags::FadeOut);
     slot.mFadeEndDistance = 1;
     slot.mPose.position.x = NaN;
   },
   Outcome::Skipped},
  {"LargePositionInViewSpaceWithTheHeadTurned",
   [](auto& block, auto& slot) {
     IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::DisableWorldLockedPositions);
     slot.mPose.position = {Huge, -Huge, Huge};
   },
   Outcome::Skipped,
   HeadTurned},
  {"LargePositionAfterARecenterWithTheHeadTurned",
   [](auto& block, auto& slot) {
     ++block.mRecenterCount;
     slot.mPose.position = {Huge, -Huge, Huge};
   },
   Outcome::Skipped,
   HeadTurned},
  {"LargeFinitePositionIsValid",
   [](auto&, auto& slot) { slot.mPose.position = {Huge, -Huge, Huge}; },
   Outcome::Shown},
  {"ZeroWidth", [](auto&, auto& slot) { slot.mWidth = 0; }, Outcome::Skipped},
  {"NegativeHeight", [](auto&, auto& slot) { slot.mHeight = -0.5f; }, Outcome::Skipped},
  {"NaNWidth", [](auto&, auto& slot) { slot.mWidth = NaN; }, Outcome::Skipped},
  {"InfiniteHeight", [](auto&, auto& slot) { slot.mHeight = Infinity; }, Outcome::Skipped},
  {"RingRecordOfNoPixels",
   [](auto&, auto& slot) {
     auto& record = slot.mFrames[slot.mFrameCount % IPC::Overlay::FrameCount];
     record.mWidth = 0;
     record.mHeight = 0;
   },
   Outcome::Skipped},
  {"RingRecordOfNegativeWidth",
   [](auto&, auto& slot) {
     slot.mFrames[slot.mFrameCount % IPC::Overlay::FrameCount].mWidth = 0x8000'0000u;
   },
   Outcome::Skipped},
  // The fence never reaches these: the frame completes all the same.
  {"FrameTwoToThe63",
   [](auto&, auto& slot) { slot.mFrameCount = uint64_t {1} << 63; },
   Outcome::LastFrameShown},
  {"FrameTwoToThe64MinusOne",
   [](auto&, auto& slot) { slot.mFrameCount = UINT64_MAX; },
   Outcome::LastFrameShown},
  {"FrameJustOutOfTheFencesReach",
   [](auto&, auto& slot) { slot.mFrameCount += IPC::Overlay::FrameCount + 1; },
   Outcome::LastFrameShown},
};

// Each value goes into the middle one of three slots, after a frame that
// showed all three; the runtime refuses any invalid quad with the game's
// whole frame.
TEST_F(FrameSubmissionTest, HostileSlotValuesCostTheGameNoFrame) {
  HostProcess host {3};
  // Every ring record holds a frame, so any frame number names one.
  host.Send(Publish);
  host.Send(Publish);
  auto& block = host.Block();
  auto& slot = block.mOverlays[1];
  const auto goodSlot = slot;
  const auto goodFlags = IPC::AtomicLoadFlags(block.mFlags);
  auto& runtime = FakeRuntime::Get();

  for (const auto& value: HostileValues) {
    SCOPED_TRACE(value.mName);
    slot = goodSlot;
    std::atomic_ref(block.mFlags).store(goodFlags);
    runtime.mViewPose = PoseIdentity();
    // Recentred on the head at the origin, as the values before may have
    // left the reference elsewhere.
    ++block.mRecenterCount;
    const auto& before = EndFrame();
    ASSERT_EQ(before.mQuads.size(), 3u);
    const auto slotSwapchain = before.mQuads[1].subImage.swapchain;
    const auto releases = runtime.mSwapchains.at(slotSwapchain).ReleaseCount();

    runtime.mViewPose = value.mHead;
    value.mWrite(block, slot);
    const auto& frame = EndFrame();
    EXPECT_EQ(frame.mResult, XR_SUCCESS);
    const auto shown = value.mOutcome != Outcome::Skipped;
    ASSERT_EQ(frame.mQuads.size(), shown ? 3u : 2u);
    ExpectPixels(frame.mQuads.front(), 0, 1);
    ExpectPixels(frame.mQuads.back(), 2, 1);
    if (shown) {
      // Drawn anew, or the image released before: either way the slot's
      // frame.
      ASSERT_EQ(frame.mQuads[1].subImage.swapchain, slotSwapchain);
      EXPECT_EQ(
        runtime.mSwapchains.at(slotSwapchain).ReleaseCount(),
        releases + (value.mOutcome == Outcome::Shown ? 1 : 0));
      ExpectPixels(frame.mQuads[1], 1, 1);
    }
    for (const auto& quad: frame.mQuads) {
      const auto& q = quad.pose.orientation;
      EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1, 1e-6f);
    }
  }
}

// Until the layer has drawn a slot there is no last frame to show; a frame
// number that its fence cannot reach is then skipped, with one warning for
// as long as it stays, and the slot shows again once it is back in reach.
TEST_F(FrameSubmissionTest, FrameOutOfReachBeforeAnyFrameWasDrawnIsSkipped) {
  HostProcess host {2};
  host.Send(Publish);
  host.Send(Publish);
  auto& slot = host.Block().mOverlays[1];
  const auto frameCount = slot.mFrameCount;
  const auto warning = "frame 18446744073709551615 is out of its fence's reach";
  mLog.Clear();
  slot.mFrameCount = UINT64_MAX;
  for (int i = 0; i < 3; ++i) {
    const auto& frame = EndFrame();
    ASSERT_EQ(frame.mQuads.size(), 1u);
    ExpectPixels(frame.mQuads[0], 0, 1);
  }
  EXPECT_EQ(mLog.Count(warning), 1u);

  slot.mFrameCount = frameCount;
  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 2u);
  ExpectPixels(frame.mQuads[1], 1, 1);
  slot.mFrameCount = UINT64_MAX;
  EXPECT_EQ(EndFrame().mQuads.size(), 2u);
  EXPECT_EQ(mLog.Count(warning), 2u);
}

// An invalid pose is reported once while it stays, not at every frame.
TEST_F(FrameSubmissionTest, InvalidPoseIsReportedOnceUntilTheSlotIsValidAgain) {
  HostProcess host {1};
  auto& slot = host.Block().mOverlays[0];
  const auto pose = slot.mPose;
  mLog.Clear();
  slot.mPose.orientation = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(EndFrame().mQuads.empty());
  }
  EXPECT_EQ(mLog.Count("WARNING: Overlay 1 in slot 0 has no valid pose"), 1u);
  slot.mPose = pose;
  EXPECT_EQ(EndFrame().mQuads.size(), 1u);
  slot.mPose.position.x = NaN;
  EXPECT_TRUE(EndFrame().mQuads.empty());
  EXPECT_EQ(mLog.Count("WARNING: Overlay 1 in slot 0 has no valid pose"), 2u);
}

// An exception in the layer before the frame is handed on costs the game
// nothing but the overlays: its own frame goes out, and a cause that
// persists is logged once.
struct ThrowingCase {
  const char* mName;
  void (*mSet)(FakeRuntime& runtime, bool throwing);
};

const ThrowingCase ThrowingCases[] {
  {"ImageIndexOutOfRange",
   [](auto& runtime, bool throwing) { runtime.mAcquiredIndexOffset = throwing ? 3 : 0; }},
};

TEST_F(FrameSubmissionTest, ExceptionInTheLayerCostsTheGameNoFrame) {
  HostProcess host {1};
  auto& runtime = FakeRuntime::Get();
  for (const auto& throwing: ThrowingCases) {
    SCOPED_TRACE(throwing.mName);
    ASSERT_EQ(EndFrame().mQuads.size(), 1u);
    mLog.Clear();
    throwing.mSet(runtime, true);
    const auto calls = runtime.mEndFrameCalls;
    for (int i = 0; i < 3; ++i) {
      const auto& frame = EndFrame();
      EXPECT_EQ(frame.mResult, XR_SUCCESS);
      EXPECT_TRUE(PassedThrough(frame));
    }
    EXPECT_EQ(runtime.mEndFrameCalls, calls + 3);
    EXPECT_EQ(mLog.Count("ERROR: Unhandled exception in `xrEndFrame`"), 1u);

    throwing.mSet(runtime, false);
    const auto& frame = EndFrame();
    ASSERT_EQ(frame.mQuads.size(), 1u);
    ExpectPixels(frame.mQuads[0], 0, 1);
  }
}

// After any failed swapchain call the slot's swapchain is one the runtime
// accepts again, and each released image holds the frame drawn into it.
TEST_F(FrameSubmissionTest, FailedSwapchainCallsLeaveTheSwapchainInStep) {
  HostProcess host {1};
  auto& runtime = FakeRuntime::Get();
  for (const char* function:
       {"xrAcquireSwapchainImage", "xrWaitSwapchainImage", "xrReleaseSwapchainImage"}) {
    SCOPED_TRACE(function);
    ASSERT_EQ(EndFrame().mQuads.size(), 1u);
    runtime.mFailures[function] = {};
    const auto& failed = EndFrame();
    EXPECT_EQ(failed.mResult, XR_SUCCESS);
    EXPECT_TRUE(PassedThrough(failed));
    // More frames than the swapchain has images.
    for (int i = 0; i < 4; ++i) {
      const auto& frame = EndFrame();
      EXPECT_EQ(frame.mResult, XR_SUCCESS);
      ASSERT_EQ(frame.mQuads.size(), 1u);
      ExpectPixels(frame.mQuads[0], 0, 1);
    }
  }
}

// A failure that repeats at every frame, started and stopped by a test.
struct RepeatedFailureCase {
  const char* mName;
  void (*mSet)(IPC::SharedMemory& block, FakeRuntime& runtime, bool failing);
  // The line it writes.
  const char* mLine;
  // Every Error and Warning line it writes.
  size_t mLineCount {1};
};

void PrintTo(const RepeatedFailureCase& c, std::ostream* out) {
  *out << c.mName;
}

// Valid in no process.
constexpr uint64_t NoHandle = 0x3fff'fffc;

// The record that the layer draws now.
IPC::FrameTexture& CurrentRecord(IPC::Overlay& slot) {
  return slot.mFrames[slot.mFrameCount % IPC::Overlay::FrameCount];
}

// A runtime function that fails at every call while `failing`.
template <const char* Function>
void FailRuntime(IPC::SharedMemory&, FakeRuntime& runtime, bool failing) {
  if (failing) {
    runtime.mFailures[Function] = {XR_ERROR_RUNTIME_FAILURE, UINT32_MAX};
  } else {
    runtime.mFailures.erase(Function);
  }
}

constexpr char CreateSwapchain[] = "xrCreateSwapchain";
constexpr char AcquireImage[] = "xrAcquireSwapchainImage";
constexpr char WaitImage[] = "xrWaitSwapchainImage";
constexpr char ReleaseImage[] = "xrReleaseSwapchainImage";

class RepeatedFailureTest : public FrameSubmissionTest,
                            public testing::WithParamInterface<RepeatedFailureCase> {};

// A host on another adapter than the game, or a runtime that keeps
// refusing a call, would otherwise fill the user's disk: each problem is
// logged once while it lasts, and the layer keeps trying.
TEST_P(RepeatedFailureTest, IsLoggedOnceAndRetriedUntilItClears) {
  HostProcess host {1};
  auto& block = host.Block();
  auto& runtime = FakeRuntime::Get();
  GetParam().mSet(block, runtime, true);
  mLog.Clear();
  for (int i = 0; i < 1000; ++i) {
    const auto& frame = EndFrame();
    ASSERT_EQ(frame.mResult, XR_SUCCESS);
    ASSERT_TRUE(PassedThrough(frame)) << "frame " << i;
  }
  EXPECT_EQ(mLog.Count(GetParam().mLine), 1u);
  EXPECT_EQ(mLog.Count("ERROR") + mLog.Count("WARNING"), GetParam().mLineCount);

  GetParam().mSet(block, runtime, false);
  const auto& frame = EndFrame();
  ASSERT_EQ(frame.mQuads.size(), 1u);
  ExpectPixels(frame.mQuads[0], 0, 1);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  RepeatedFailureTest,
  testing::Values(
    RepeatedFailureCase {
      "FenceCannotBeOpened",
      [](auto& block, auto&, bool failing) {
        static uint64_t handle;
        auto& slot = block.mOverlays[0];
        if (failing) {
          handle = std::exchange(slot.mFenceHandle, NoHandle);
        } else {
          slot.mFenceHandle = handle;
        }
      },
      "ERROR: OpenSharedFence() failed"},
    RepeatedFailureCase {
      "TextureHandleCannotBeDuplicated",
      [](auto& block, auto&, bool failing) {
        static uint64_t handle;
        auto& record = CurrentRecord(block.mOverlays[0]);
        if (failing) {
          handle = std::exchange(record.mTextureHandle, NoHandle);
        } else {
          record.mTextureHandle = handle;
        }
      },
      "WARNING: No HANDLE for shared texture"},
    // A handle of the host's that names no texture: its fence.
    RepeatedFailureCase {
      "TextureCannotBeOpened",
      [](auto& block, auto&, bool failing) {
        static uint64_t handle;
        auto& slot = block.mOverlays[0];
        auto& record = CurrentRecord(slot);
        if (failing) {
          handle = std::exchange(record.mTextureHandle, slot.mFenceHandle);
        } else {
          record.mTextureHandle = handle;
        }
      },
      "ERROR: Texture OpenSharedResource1() failed"},
    RepeatedFailureCase {
      "HostProcessCannotBeOpened",
      [](auto& block, auto&, bool failing) {
        static uint32_t processId;
        if (failing) {
          processId = std::exchange(block.mFeederProcessId, 0xffff'fff0u);
        } else {
          block.mFeederProcessId = processId;
        }
      },
      "ERROR: OpenProcess failed"},
    RepeatedFailureCase {
      "SwapchainCannotBeCreated",
      &FailRuntime<CreateSwapchain>,
      "ERROR: xrCreateSwapchain failed",
      2},
    RepeatedFailureCase {
      "ImageCannotBeAcquired", &FailRuntime<AcquireImage>, "ERROR: xrAcquireSwapchainImage failed"},
    RepeatedFailureCase {
      "ImageWaitFails", &FailRuntime<WaitImage>, "ERROR: xrWaitSwapchainImage failed"},
    RepeatedFailureCase {
      "ImageReleaseFails", &FailRuntime<ReleaseImage>, "ERROR: xrReleaseSwapchainImage failed"}));

// A hung host keeps its block, whose stamp goes stale: the session attaches
// to it at every frame, and says so once each time the host stops.
TEST_F(FrameSubmissionTest, StaleBlockIsReportedOnceEachTimeTheHostStops) {
  HostProcess host {1};
  ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  mLog.Clear();
  for (size_t stop = 1; stop <= 2; ++stop) {
    host.Send(Pause);
    ASSERT_TRUE(WaitUntilStale(host.Block()));
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(PassedThrough(EndFrame()));
    }
    EXPECT_EQ(mLog.Count("WARNING: Feeder has gone away"), stop);
    host.Send(Resume);
    ASSERT_EQ(EndFrame().mQuads.size(), 1u);
  }
}

// A session whose set-up fails in the layer, in a game the layer would
// otherwise serve, while a host publishes.
struct FailedSetUpCase {
  const char* mName;
  std::vector<int64_t> mRuntimeFormats;
  // The game's device, as the game hands it to the runtime.
  ComPtr<ID3D11Device> (*mGameDevice)();
  const char* mMessage;
};

void PrintTo(const FailedSetUpCase& c, std::ostream* out) {
  *out << c.mName;
}

class FailedSetUpTest : public testing::TestWithParam<FailedSetUpCase> {};

TEST_P(FailedSetUpTest, LeavesTheGameItsSessionAndFrames) {
  auto& runtime = FakeRuntime::Get();
  runtime.Reset();
  runtime.mSwapchainFormats = GetParam().mRuntimeFormats;
  ASSERT_FALSE(SharedMemoryMapping::OpenExisting()) << "a block is left over";
  HostProcess host {1};
  LogCapture log;
  LayerLibrary layer;
  const auto device = GetParam().mGameDevice();
  const auto instance = layer.CreateInstance("HelloXR");
  XrSession session {XR_NULL_HANDLE};
  ASSERT_EQ(layer.CreateSession(instance, device.Get(), &session), XR_SUCCESS);
  EXPECT_THAT(runtime.mSessions, testing::ElementsAre(session));
  EXPECT_EQ(log.Count("ERROR: Unhandled exception in `xrCreateSession`: '"), 1u);
  EXPECT_TRUE(log.Contains(GetParam().mMessage)) << testing::PrintToString(log.Lines());

  XrCompositionLayerProjection gameLayer {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  const auto gameLayers = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&gameLayer);
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  frame.layerCount = 1;
  frame.layers = &gameLayers;
  const auto endFrame = layer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");
  for (XrTime time: {1000, 1001}) {
    frame.displayTime = time;
    EXPECT_EQ(endFrame(session, &frame), XR_SUCCESS);
  }
  ASSERT_EQ(runtime.mFrames.size(), 2u);
  EXPECT_THAT(runtime.mFrames.back().mLayers, testing::ElementsAre(gameLayers));
  EXPECT_EQ(host.Block().mLastOpenXRFrameTime, 0);

  EXPECT_EQ(layer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession")(session), XR_SUCCESS);
  EXPECT_TRUE(runtime.mSessions.empty());
  EXPECT_EQ(runtime.mLiveSpaces, 0u);
  layer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance")(instance);
}

INSTANTIATE_TEST_SUITE_P(
  Cases,
  FailedSetUpTest,
  testing::Values(
    FailedSetUpCase {
      "OnlyUnormFormats",
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
      [] { return ComPtr<ID3D11Device> {CreateCompatDevice().mDevice}; },
      "No supported swapchain format"},
    // Wine's own device stops before Direct3D 11.4.
    FailedSetUpCase {
      "DeviceWithoutFences",
      {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
      [] { return CreateHardwareDevice(); },
      "80004002"}));

TEST(GameExitTest, LeftoverSessionsAreNotDestroyedThroughTheRuntime) {
  const auto name = L"corvane-test/" + std::to_wstring(GetCurrentProcessId())
    + L"/destroyed-at-exit";
  TestSignal destroyed {name};
  ChildProcess game {"GameThatExits", {name}};
  ASSERT_EQ(game.Wait(60'000), 0u);
  EXPECT_FALSE(destroyed.Wait(0));
}

}// namespace
