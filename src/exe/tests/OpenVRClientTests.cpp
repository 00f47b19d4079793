// OpenVRClient against the stand-in OpenVR runtime, with real processes
// named like SteamVR's monitor and real Direct3D textures.

#include <d3d11.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <wil/resource.h>
#include <wrl/client.h>

#include <EventCapture.h>
#include <OpenVRStandIn.h>
#include <TraceLoggingTestHooks.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "D3D11TestSupport.h"
#include "ImportReplacement.h"
#include "KernelWaitWatch.h"
#include "OpenVRClient.h"
#include "PerformanceCounter.h"
#include "TraceProvider.h"
#include "WaitUntil.h"

using namespace std::chrono_literals;
using Microsoft::WRL::ComPtr;

namespace {

CORVANE_TEST_CHILD(Idle) {
  Sleep(INFINITE);
  return 0;
}

// Waits for whole update cycles that began after this call: a cycle runs
// between two frame syncs.
bool WaitForCycles(uint64_t count = 1) {
  const auto start = OpenVRStandIn::GetCalls().mFrameSyncs;
  return WaitUntil(
    [=] { return OpenVRStandIn::GetCalls().mFrameSyncs >= start + count + 1; });
}

bool IsConnected() {
  return OpenVRStandIn::IsConnected();
}

Quaternion YawQuaternion(float angle) {
  return QuaternionFromAxisAngle({0, 1, 0}, angle);
}

vr::TrackedDevicePose_t TrackedPose(const Pose& pose) {
  return {
    .mDeviceToAbsoluteTracking = PoseToHmdMatrix34(pose),
    .eTrackingResult = vr::TrackingResult_Running_OK,
    .bPoseIsValid = true,
    .bDeviceIsConnected = true,
  };
}

void ExpectMatrixNear(const vr::HmdMatrix34_t& actual, const vr::HmdMatrix34_t& expected) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_NEAR(actual.m[row][column], expected.m[row][column], 1e-5f)
        << "row " << row << ", column " << column;
    }
  }
}

void ExpectBounds(const OpenVRStandIn::OverlayState& overlay, float uMax, float vMax) {
  EXPECT_EQ(overlay.mTextureBounds.uMin, 0.0f);
  EXPECT_EQ(overlay.mTextureBounds.vMin, 0.0f);
  EXPECT_EQ(overlay.mTextureBounds.uMax, uMax);
  EXPECT_EQ(overlay.mTextureBounds.vMax, vMax);
}

OpenVRStandIn::OverlayState Find(std::string_view key) {
  const auto overlay = OpenVRStandIn::FindOverlay(key);
  if (!overlay) {
    ADD_FAILURE() << "no overlay " << key;
    return {};
  }
  return *overlay;
}

uint32_t SharedFlags(IPC::SharedMemory& shared) {
  return IPC::AtomicLoadFlags(shared.mFlags);
}

constexpr uint32_t OtherWriterBits = static_cast<uint32_t>(
  IPC::SharedMemoryFlags::OpenXREnabled
  | IPC::SharedMemoryFlags::DisableWorldLockedPositions);
constexpr uint32_t CurvatureBit
  = static_cast<uint32_t>(IPC::SharedMemoryFlags::CurvatureSupported);

// This test program, running under another file name.
class NamedProcess {
 public:
  // Each copy gets a folder of its own: file names are not case-sensitive.
  explicit NamedProcess(const std::wstring& fileName)
    : mFolder(
        std::filesystem::temp_directory_path()
        / (L"corvane-openvr-tests-" + std::to_wstring(GetCurrentProcessId()) + L"-"
           + std::to_wstring(sCount++))),
      mPath(mFolder / fileName) {
    std::filesystem::create_directories(mFolder);
    std::filesystem::copy_file(
      TestProgramPath(), mPath, std::filesystem::copy_options::overwrite_existing);
    mProcess.emplace("Idle", std::vector<std::wstring> {}, mPath.wstring());
  }
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;
  ~NamedProcess() {
    mProcess.reset();
    std::error_code ignored;
    std::filesystem::remove(mPath, ignored);
    std::filesystem::remove(mFolder, ignored);
  }

 private:
  static inline int sCount = 0;
  std::filesystem::path mFolder;
  std::filesystem::path mPath;
  std::optional<ChildProcess> mProcess;
};

// Stamps the layer's frame time continuously, as a game that submits does.
// The first stamp is written before the constructor returns: under load a
// new thread may start only after the worker has run several cycles.
class SubmittingLayer {
 public:
  explicit SubmittingLayer(IPC::SharedMemory& shared) {
    Stamp(shared);
    mThread = std::jthread([&shared](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(5ms);
        Stamp(shared);
      }
    });
  }

 private:
  static void Stamp(IPC::SharedMemory& shared) {
    std::atomic_ref(shared.mLastOpenXRFrameTime).store(PerformanceCounterNow());
  }

  std::jthread mThread;
};

// The threads that this program's code starts while the object lives:
// std::thread starts them through the C runtime's _beginthreadex.
class StartedThreads {
 public:
  StartedThreads() {
    sActive = this;
    mReplacement.emplace(GetModuleHandleW(nullptr), "_beginthreadex", reinterpret_cast<void*>(&Start));
  }
  ~StartedThreads() {
    mReplacement.reset();
    sActive = nullptr;
  }
  StartedThreads(const StartedThreads&) = delete;
  StartedThreads& operator=(const StartedThreads&) = delete;

  // Waits until every thread started so far has ended; false after the
  // time-out.
  bool WaitForTheirEnd(std::chrono::milliseconds timeout = 60s) const {
    std::vector<HANDLE> handles;
    {
      std::scoped_lock lock {mMutex};
      for (const auto& thread: mThreads) {
        handles.push_back(thread.get());
      }
    }
    return !handles.empty()
      && WaitForMultipleObjects(
           static_cast<DWORD>(handles.size()), handles.data(), TRUE, static_cast<DWORD>(timeout.count()))
      == WAIT_OBJECT_0;
  }

 private:
  using StartFunction = uintptr_t(__cdecl*)(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*);

  static uintptr_t __cdecl Start(
    void* security,
    unsigned stackSize,
    unsigned(__stdcall* start)(void*),
    void* argument,
    unsigned flags,
    unsigned* id) {
    static const auto original = reinterpret_cast<StartFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_beginthreadex")));
    const auto thread = original(security, stackSize, start, argument, flags, id);
    HANDLE duplicate {};
    if (thread && sActive
        && DuplicateHandle(
          GetCurrentProcess(),
          reinterpret_cast<HANDLE>(thread),
          GetCurrentProcess(),
          &duplicate,
          SYNCHRONIZE,
          FALSE,
          0)) {
      std::scoped_lock lock {sActive->mMutex};
      sActive->mThreads.emplace_back(duplicate);
    }
    return thread;
  }

  static inline StartedThreads* sActive {nullptr};
  mutable std::mutex mMutex;
  std::vector<wil::unique_handle> mThreads;
  std::optional<ImportReplacement> mReplacement;
};

// How often the worker looks for SteamVR and a headset while it has no
// connection: its wait between two looks.
constexpr DWORD PollIntervalMs = 1000;

// Watches the worker's waits between two looks for SteamVR and a headset.
KernelWaitWatch PollWaits(KernelWaitWatch::Timeouts timeouts = KernelWaitWatch::Timeouts::Kept) {
  return KernelWaitWatch {
    GetModuleHandleW(nullptr), [](HANDLE, DWORD timeoutMs) { return timeoutMs == PollIntervalMs; }, timeouts};
}

class OpenVRClientTest : public testing::Test {
 public:
  void StartSteamVR() {
    mSteamVR.emplace(L"vrmonitor.exe");
  }
  // A process that is not SteamVR's monitor, for as long as the test.
  void StartNamedProcess(const std::wstring& fileName) {
    mOtherProcess.emplace(fileName);
  }

 protected:
  void SetUp() override {
    OpenVRStandIn::Reset();
    mDevice = CreateHardwareDevice(0, D3D_FEATURE_LEVEL_11_0);
  }

  void TearDown() override {
    mClient.reset();
    EXPECT_FALSE(IsConnected());
    EXPECT_EQ(OpenVRStandIn::GetCalls().mWithoutConnection, 0u);
  }

  ID3D11Texture2D* CreateTexture(UINT width, UINT height) {
    mTextures.push_back(CreateTestTexture(
      mDevice.Get(), width, height, {.mBindFlags = D3D11_BIND_SHADER_RESOURCE}));
    return mTextures.back().Get();
  }

  // A visible, world-locked page of 1 m × 0.5 m, 2 m in front of the origin.
  IPC::Overlay& Slot(size_t index, uint64_t id) {
    auto& slot = mShared->mOverlays[index];
    slot.mId = id;
    slot.mPose = {QuaternionIdentity(), {0, 0, -2}};
    slot.mWidth = 1;
    slot.mHeight = 0.5f;
    slot.mAlpha = 1;
    return slot;
  }

  // Hands the client a frame that fills the whole texture.
  void Present(IPC::Overlay& slot, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc {};
    texture->GetDesc(&desc);
    mClient->UpdateOverlay(&slot, texture, desc.Width, desc.Height);
  }

  void StartClient() {
    mClient.emplace(mShared.get(), mOwnership);
  }

  // SteamVR up with a headset, and the client connected and cycling.
  void Connect() {
    StartSteamVR();
    StartClient();
    ASSERT_TRUE(WaitUntil(IsConnected));
    ASSERT_TRUE(WaitForCycles());
  }

  ComPtr<ID3D11Device> mDevice;
  std::vector<ComPtr<ID3D11Texture2D>> mTextures;
  std::unique_ptr<IPC::SharedMemory> mShared {std::make_unique<IPC::SharedMemory>()};
  std::atomic<int> mLosses {0};
  SharedMemoryOwnership mOwnership {mShared.get(), [this] { ++mLosses; }};
  std::optional<NamedProcess> mSteamVR;
  std::optional<NamedProcess> mOtherProcess;
  std::optional<OpenVRClient> mClient;
};

// A trace session listens to the program's provider; events are captured.
class OpenVRClientTraceTest : public OpenVRClientTest {
 protected:
  OpenVRClientTraceTest() {
    TraceLoggingRegister(gTraceProvider);
    tlg::testing::NotifyEnableCallback(
      gTraceProvider, EVENT_CONTROL_CODE_ENABLE_PROVIDER, WINEVENT_LEVEL_INFO, ~0ull, 0);
  }
  ~OpenVRClientTraceTest() override {
    tlg::testing::NotifyEnableCallback(
      gTraceProvider, EVENT_CONTROL_CODE_DISABLE_PROVIDER, 0, 0, 0);
    TraceLoggingUnregister(gTraceProvider);
  }

  // The first start event of each activity.
  std::map<std::string, CapturedEvent> Starts() const {
    std::map<std::string, CapturedEvent> starts;
    for (auto& event: mCapture.Events()) {
      if (event.mDescriptor.Opcode == WINEVENT_OPCODE_START) {
        starts.try_emplace(event.mName, std::move(event));
      }
    }
    return starts;
  }

  // The texts of the log messages, in order.
  std::vector<std::wstring> Messages() const {
    std::vector<std::wstring> messages;
    for (const auto& event: mCapture.Events()) {
      if (event.mName == "dprint") {
        messages.push_back(event.Field("Message").AsWideString());
      }
    }
    return messages;
  }

  FakeActivityIds mActivityIds;
  EventCapture mCapture;
};

TEST_F(OpenVRClientTraceTest, WithoutRuntimeTheWorkerEndsAndNeverLooksAgain) {
  StartSteamVR();
  OpenVRStandIn::SetRuntimeInstalled(false);
  {
    const StartedThreads threads;
    StartClient();
    // The worker has ended, so it looks for nothing any more.
    ASSERT_TRUE(threads.WaitForTheirEnd());
  }
  OpenVRStandIn::SetRuntimeInstalled(true);

  // Frames and removals are still taken, and start no looking either.
  auto& slot = Slot(4, 1);
  Present(slot, CreateTexture(64, 64));
  mClient->DestroyOverlay(1);
  mClient->DestroyOverlay(99);
  const auto calls = OpenVRStandIn::GetCalls();
  EXPECT_EQ(calls.mIsRuntimeInstalled, 1u);
  EXPECT_EQ(calls.mIsHmdPresent, 0u);
  EXPECT_EQ(calls.mInit, 0u);
  mClient.reset();
  EXPECT_EQ(
    Messages(), std::vector<std::wstring> {L"Stopping OpenVR support, no runtime installed."});
}

// Something that keeps the worker from connecting, and its mend.
struct BlockedCase {
  const char* mName;
  // Sets the machine up before the client starts.
  std::function<void(OpenVRClientTest&)> mBlock;
  // What the worker asked of the runtime in two looks.
  std::function<void(const OpenVRStandIn::Calls&)> mExpectCalls;
  // The worker logs nothing while it looks, but its start.
  bool mLooksQuietly;
  std::function<void(OpenVRClientTest&)> mMend;
};

void PrintTo(const BlockedCase& c, std::ostream* out) {
  *out << c.mName;
}

class OpenVRClientBlockedTest : public OpenVRClientTraceTest,
                                public testing::WithParamInterface<BlockedCase> {};

// The worker looks again once a second without connecting, and connects
// once the cause is mended.
TEST_P(OpenVRClientBlockedTest, LooksAgainUntilMended) {
  GetParam().mBlock(*this);
  {
    const auto polls = PollWaits();
    StartClient();
    // Two looks done, and the worker waits for its third.
    ASSERT_TRUE(polls.WaitForWaits(2));
  }
  EXPECT_FALSE(IsConnected());
  GetParam().mExpectCalls(OpenVRStandIn::GetCalls());
  const auto messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), L"Initializing OpenVR support");
  if (GetParam().mLooksQuietly) {
    EXPECT_EQ(messages.size(), 1u);
  }

  GetParam().mMend(*this);
  EXPECT_TRUE(WaitUntil(IsConnected));
}

INSTANTIATE_TEST_SUITE_P(
  Causes,
  OpenVRClientBlockedTest,
  testing::Values(
    BlockedCase {
      "NoHeadset",
      [](OpenVRClientTest& test) {
        test.StartSteamVR();
        OpenVRStandIn::SetHmdPresent(false);
      },
      [](const OpenVRStandIn::Calls& calls) {
        EXPECT_GE(calls.mIsHmdPresent, 2u);
        EXPECT_EQ(calls.mInit, 0u);
      },
      true,
      [](OpenVRClientTest&) { OpenVRStandIn::SetHmdPresent(true); }},
    BlockedCase {
      "FailedInitialization",
      [](OpenVRClientTest& test) {
        test.StartSteamVR();
        OpenVRStandIn::SetInitError(vr::VRInitError_Init_NoServerForBackgroundApp);
      },
      [](const OpenVRStandIn::Calls& calls) { EXPECT_GE(calls.mInit, 2u); },
      false,
      [](OpenVRClientTest&) { OpenVRStandIn::SetInitError(vr::VRInitError_None); }},
    // Case matters: "VRMonitor.exe" is not SteamVR's monitor.
    BlockedCase {
      "MonitorNamedInAnotherCase",
      [](OpenVRClientTest& test) { test.StartNamedProcess(L"VRMonitor.exe"); },
      [](const OpenVRStandIn::Calls& calls) { EXPECT_EQ(calls.mIsHmdPresent, 0u); },
      true,
      [](OpenVRClientTest& test) { test.StartSteamVR(); }}),
  [](const testing::TestParamInfo<BlockedCase>& info) { return info.param.mName; });

// Without the overlay interface the connection is kept, and only the
// overlay interface is asked for again.
TEST_F(OpenVRClientTest, MissingOverlayInterfaceKeepsTheSystemConnection) {
  StartSteamVR();
  OpenVRStandIn::SetInterfaceAvailable(vr::IVROverlay_Version, false);
  auto& slot = Slot(4, 1);
  {
    const auto polls = PollWaits();
    StartClient();
    Present(slot, CreateTexture(64, 64));
    ASSERT_TRUE(WaitUntil(IsConnected));
    // The worker has asked for the overlay interface a second time.
    ASSERT_TRUE(polls.WaitForWaits(2));
  }
  EXPECT_EQ(OpenVRStandIn::GetCalls().mInit, 1u);
  EXPECT_EQ(mShared->mWelcomeShownSince, 0);
  EXPECT_TRUE(OpenVRStandIn::Overlays().empty());

  OpenVRStandIn::SetInterfaceAvailable(vr::IVROverlay_Version, true);
  ASSERT_TRUE(WaitUntil([] { return OpenVRStandIn::FindOverlay("CorVaneVR.1").has_value(); }));
  EXPECT_EQ(OpenVRStandIn::GetCalls().mInit, 1u);
  EXPECT_NE(mShared->mWelcomeShownSince, 0);
}

TEST_F(OpenVRClientTest, ConnectionCreatesAnOverlayPerKnownSlot) {
  StartSteamVR();
  OpenVRStandIn::SetHmdPresent(false);
  StartClient();
  auto* texture = CreateTexture(1024, 1024);
  auto& first = Slot(4, 7);
  first.mAlpha = 1.5f;
  auto& second = Slot(5, 12);
  second.mAlpha = 0.25f;
  mClient->UpdateOverlay(&first, texture, 1024, 1024);
  mClient->UpdateOverlay(&second, texture, 512, 256);
  EXPECT_TRUE(OpenVRStandIn::Overlays().empty());

  OpenVRStandIn::SetHmdPresent(true);
  ASSERT_TRUE(WaitUntil(IsConnected));
  ASSERT_TRUE(WaitForCycles());
  EXPECT_NE(mShared->mWelcomeShownSince, 0);
  ASSERT_EQ(OpenVRStandIn::Overlays().size(), 2u);

  const auto seven = Find("CorVaneVR.7");
  EXPECT_EQ(seven.mName, "CorvaneVR.7");
  EXPECT_EQ(seven.mAlpha, 1.0f);
  EXPECT_EQ(seven.mFlags, static_cast<uint32_t>(vr::VROverlayFlags_IsPremultiplied));
  EXPECT_EQ(seven.mTexture.handle, texture);
  ExpectBounds(seven, 1, 1);
  EXPECT_TRUE(seven.mShown);

  const auto twelve = Find("CorVaneVR.12");
  EXPECT_EQ(twelve.mName, "CorvaneVR.12");
  EXPECT_EQ(twelve.mAlpha, 0.25f);
  EXPECT_EQ(twelve.mTexture.handle, texture);
  ExpectBounds(twelve, 0.5f, 0.25f);
  EXPECT_TRUE(twelve.mShown);

  // A page whose first frame comes while connected gets its overlay at once,
  // and the next cycle shows it.
  auto& third = Slot(6, 3);
  Present(third, texture);
  const auto three = Find("CorVaneVR.3");
  EXPECT_EQ(three.mName, "CorvaneVR.3");
  EXPECT_FALSE(three.mShown);
  ASSERT_TRUE(WaitForCycles());
  EXPECT_TRUE(Find("CorVaneVR.3").mShown);
}

TEST_F(OpenVRClientTest, DestroyOverlayRemovesTheEntryConnectedOrNot) {
  StartSteamVR();
  OpenVRStandIn::SetHmdPresent(false);
  StartClient();
  auto* texture = CreateTexture(64, 64);
  Present(Slot(4, 1), texture);
  Present(Slot(5, 2), texture);
  Present(Slot(6, 3), texture);
  mClient->DestroyOverlay(1);

  OpenVRStandIn::SetHmdPresent(true);
  ASSERT_TRUE(WaitUntil(IsConnected));
  ASSERT_TRUE(WaitForCycles());
  EXPECT_FALSE(OpenVRStandIn::FindOverlay("CorVaneVR.1"));
  EXPECT_TRUE(OpenVRStandIn::FindOverlay("CorVaneVR.2"));

  mClient->DestroyOverlay(2);
  mClient->DestroyOverlay(42);
  ASSERT_EQ(OpenVRStandIn::Overlays().size(), 1u);
  EXPECT_EQ(OpenVRStandIn::Overlays()[0].mKey, "CorVaneVR.3");
}

struct ResetCase {
  const char* mName;
  std::function<void(OpenVRClient&, IPC::Overlay& slot, ID3D11Texture2D* texture)> mTrigger;
  // The start of the line that tells why.
  const wchar_t* mMessage;
};

// Test names carry the case, not the bytes of its function object.
void PrintTo(const ResetCase& c, std::ostream* out) {
  *out << c.mName;
}

class OpenVRClientResetTest : public OpenVRClientTraceTest,
                              public testing::WithParamInterface<ResetCase> {};

// However the connection is lost, the worker connects again and creates
// every overlay anew.
TEST_P(OpenVRClientResetTest, ReconnectsAndRecreatesEveryOverlay) {
  Connect();
  auto* texture = CreateTexture(256, 256);
  auto& first = Slot(4, 1);
  auto& fading = Slot(5, 2);
  // Fades, but stays fully visible: the gaze is on the page.
  fading.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::FadeOut);
  fading.mPose.position = {0, 1, -2};
  fading.mFadeStartDistance = 100;
  fading.mFadeEndDistance = 200;
  Present(first, texture);
  Present(fading, texture);
  ASSERT_TRUE(WaitForCycles());
  const auto before = OpenVRStandIn::Overlays();
  ASSERT_EQ(before.size(), 2u);

  // The worker calls WaitFrameSync without the client's lock; a reset on
  // another thread must not pull the runtime from under that call.
  ASSERT_TRUE(WaitUntil([] { return OpenVRStandIn::GetCalls().mFrameSyncsWaiting > 0; }));
  GetParam().mTrigger(*mClient, first, texture);

  ASSERT_TRUE(WaitUntil([] { return OpenVRStandIn::GetCalls().mShutdown == 1; }));
  ASSERT_TRUE(WaitUntil([] {
    const auto overlays = OpenVRStandIn::Overlays();
    return OpenVRStandIn::GetCalls().mInit == 2 && overlays.size() == 2
      && overlays[0].mShown && overlays[1].mShown;
  }));
  const auto messages = Messages();
  EXPECT_TRUE(std::ranges::any_of(messages, [](const std::wstring& message) {
    return message.starts_with(GetParam().mMessage);
  })) << "no line starting " << testing::PrintToString(std::wstring {GetParam().mMessage});
  EXPECT_EQ(std::ranges::count(messages, L"OpenVRClient::Reset"), 1);
  for (const auto& old: before) {
    SCOPED_TRACE(old.mKey);
    const auto overlay = Find(old.mKey);
    EXPECT_NE(overlay.mHandle, old.mHandle);
    EXPECT_EQ(overlay.mName, old.mName);
    EXPECT_EQ(overlay.mTexture.handle, texture);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Triggers,
  OpenVRClientResetTest,
  testing::Values(
    ResetCase {
      "QuitEvent",
      [](OpenVRClient&, IPC::Overlay&, ID3D11Texture2D*) {
        ASSERT_TRUE(OpenVRStandIn::QueueOverlayEvent("CorVaneVR.1", vr::VREvent_Quit));
      },
      L"\u2139\uFE0F OpenVR shutting down, detaching"},
    ResetCase {
      "FailedFrameFromAnotherThread",
      [](OpenVRClient& client, IPC::Overlay& slot, ID3D11Texture2D* texture) {
        OpenVRStandIn::FailNextOverlayCall(
          "SetOverlayTexture", vr::VROverlayError_RequestFailed);
        client.UpdateOverlay(&slot, texture, 256, 256);
      },
      L"OpenVR error in IVROverlay::SetOverlayTexture: VROverlayError_RequestFailed @ "},
    ResetCase {
      "FailedPushAfterLoading",
      [](OpenVRClient& client, IPC::Overlay&, ID3D11Texture2D*) {
        OpenVRStandIn::FailNextOverlayCall(
          "SetOverlayWidthInMeters", vr::VROverlayError_RequestFailed);
        client.UpdateAllOverlays();
      },
      L"OpenVR error in IVROverlay::SetOverlayWidthInMeters: VROverlayError_RequestFailed @ "},
    ResetCase {
      "FailedFadeInTheUpdateCycle",
      [](OpenVRClient&, IPC::Overlay&, ID3D11Texture2D*) {
        OpenVRStandIn::FailNextOverlayCall(
          "SetOverlayAlpha", vr::VROverlayError_RequestFailed);
      },
      L"OpenVR error in IVROverlay::SetOverlayAlpha: VROverlayError_RequestFailed @ "}),
  [](const testing::TestParamInfo<ResetCase>& info) { return info.param.mName; });

// A value that SteamVR refuses for one page, such as a width of zero or
// less, keeps that page out of SteamVR with one warning; the connection and
// the other pages stay up.
TEST_F(OpenVRClientTraceTest, PageWithARefusedValueIsLeftOutOfSteamVR) {
  StartSteamVR();
  OpenVRStandIn::SetHmdPresent(false);
  StartClient();
  auto* texture = CreateTexture(256, 256);
  auto& good = Slot(4, 7);
  auto& flat = Slot(5, 8);
  flat.mWidth = 0;
  Present(good, texture);
  Present(flat, texture);

  OpenVRStandIn::SetHmdPresent(true);
  ASSERT_TRUE(WaitUntil(IsConnected));
  ASSERT_TRUE(WaitForCycles(2));
  Present(flat, texture);
  ASSERT_TRUE(WaitForCycles(2));
  EXPECT_TRUE(IsConnected());
  EXPECT_EQ(OpenVRStandIn::GetCalls().mInit, 1u);
  EXPECT_TRUE(Find("CorVaneVR.7").mShown);
  EXPECT_FALSE(OpenVRStandIn::FindOverlay("CorVaneVR.8"));
  EXPECT_EQ(
    std::ranges::count(
      Messages(),
      L"\u26A0\uFE0F WARNING: SteamVR refused IVROverlay::SetOverlayWidthInMeters for overlay 8; it is not "
      L"shown in SteamVR"),
    1);
}

TEST_F(OpenVRClientTest, DestructionWhileWaitingEndsWithinOnePoll) {
  StartSteamVR();
  OpenVRStandIn::SetHmdPresent(false);
  // Joined after the watch has ended: a destroyer still waiting when the
  // test gives up is let go by the watch's end.
  std::optional<std::jthread> destroyer;
  // The worker's wait between two looks ends only when it is woken.
  const auto polls = PollWaits(KernelWaitWatch::Timeouts::Endless);
  StartClient();
  ASSERT_TRUE(polls.WaitForWaits(1));

  const wil::unique_event destroyed {CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  destroyer.emplace([&] {
    mClient.reset();
    SetEvent(destroyed.get());
  });
  EXPECT_EQ(WaitForSingleObject(destroyed.get(), 60'000), WAIT_OBJECT_0);
}

TEST_F(OpenVRClientTest, DestructionWhileConnectedClosesTheConnectionOnce) {
  IPC::AtomicSetFlags(
    mShared->mFlags,
    IPC::SharedMemoryFlags::OpenXREnabled | IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  Connect();
  Present(Slot(4, 1), CreateTexture(64, 64));
  ASSERT_TRUE(WaitForCycles());
  EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits | CurvatureBit);

  mClient.reset();
  EXPECT_FALSE(IsConnected());
  EXPECT_EQ(OpenVRStandIn::GetCalls().mShutdown, 1u);
  EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits);
}

// The host stops the client before it clears the block and lets go of the
// members the worker reaches; its pages hand their overlays back later.
TEST_F(OpenVRClientTest, StopEndsTheWorkerAndKeepsTheOverlaysForTheirPages) {
  std::atomic_ref(mShared->mFlags).store(OtherWriterBits);
  Connect();
  Present(Slot(4, 1), CreateTexture(64, 64));
  Present(Slot(5, 2), CreateTexture(64, 64));
  ASSERT_TRUE(WaitForCycles());
  ASSERT_EQ(SharedFlags(*mShared), OtherWriterBits | CurvatureBit);

  mClient->Stop();
  EXPECT_FALSE(IsConnected());
  EXPECT_EQ(OpenVRStandIn::GetCalls().mShutdown, 1u);
  EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits);
  const auto syncs = OpenVRStandIn::GetCalls().mFrameSyncs;
  // As the host clears its header once the client is stopped.
  std::memset(static_cast<void*>(mShared.get()), 0, offsetof(IPC::SharedMemory, mOverlays));

  mClient->DestroyOverlay(1);
  mClient->Stop();
  mClient.reset();
  EXPECT_EQ(OpenVRStandIn::GetCalls().mShutdown, 1u);
  EXPECT_EQ(OpenVRStandIn::GetCalls().mFrameSyncs, syncs);
  EXPECT_EQ(SharedFlags(*mShared), 0u);
}

TEST_F(OpenVRClientTest, PushCarriesTextureBoundsWidthPlacementCurvatureAndAlpha) {
  const Pose seatedZero {YawQuaternion(1.5f), {0.5f, 1.0f, -1}};
  OpenVRStandIn::SetSeatedZeroPose(PoseToHmdMatrix34(seatedZero));
  Connect();
  auto* texture = CreateTexture(1024, 1024);

  auto& world = Slot(4, 1);
  world.mWidth = 1.5f;
  world.mCurvature = 0.25f;
  world.mPose = {YawQuaternion(0.3f), {0.2f, -0.1f, -1.5f}};
  mClient->UpdateOverlay(&world, texture, 512, 256);
  auto overlay = Find("CorVaneVR.1");
  ExpectBounds(overlay, 0.5f, 0.25f);
  EXPECT_EQ(overlay.mWidthInMeters, 1.5f);
  EXPECT_EQ(overlay.mCurvature, 0.25f);
  EXPECT_EQ(overlay.mTransformType, OpenVRStandIn::TransformType::Absolute);
  EXPECT_EQ(overlay.mTrackingOrigin, vr::TrackingUniverseStanding);
  ExpectMatrixNear(
    overlay.mTransform, PoseToHmdMatrix34(PoseMultiply(seatedZero, world.mPose)));
  EXPECT_EQ(overlay.mTexture.handle, texture);
  EXPECT_EQ(overlay.mTexture.eType, vr::TextureType_DirectX);
  EXPECT_EQ(overlay.mTexture.eColorSpace, vr::ColorSpace_Auto);

  auto& head = Slot(0, 2);
  head.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::HeadLocked);
  head.mPose = {YawQuaternion(-0.2f), {0, -0.1f, -0.5f}};
  Present(head, texture);
  overlay = Find("CorVaneVR.2");
  EXPECT_EQ(overlay.mTransformType, OpenVRStandIn::TransformType::TrackedDeviceRelative);
  EXPECT_EQ(overlay.mTrackedDevice, vr::k_unTrackedDeviceIndex_Hmd);
  ExpectMatrixNear(overlay.mTransform, PoseToHmdMatrix34(head.mPose));

  // A new frame in another texture, after an edit of the page.
  auto* wide = CreateTexture(2048, 512);
  world.mWidth = 2;
  world.mCurvature = 0.5f;
  world.mAlpha = 0.5f;
  mClient->UpdateOverlay(&world, wide, 1024, 512);
  overlay = Find("CorVaneVR.1");
  ExpectBounds(overlay, 0.5f, 1);
  EXPECT_EQ(overlay.mWidthInMeters, 2.0f);
  EXPECT_EQ(overlay.mCurvature, 0.5f);
  EXPECT_EQ(overlay.mAlpha, 0.5f);
  EXPECT_EQ(overlay.mTexture.handle, wide);

  // Slot changes reach SteamVR when the slots were loaded again.
  world.mWidth = 2.5f;
  world.mAlpha = -1;
  mClient->UpdateAllOverlays();
  overlay = Find("CorVaneVR.1");
  EXPECT_EQ(overlay.mWidthInMeters, 2.5f);
  EXPECT_EQ(overlay.mAlpha, 0.0f);
}

TEST_F(OpenVRClientTest, SeatedZeroPoseOnTheFloorPutsTheOriginAtTheHeadsetAt122) {
  OpenVRStandIn::SetSeatedZeroPose(PoseToHmdMatrix34({YawQuaternion(2), {1, 0, 2}}));
  OpenVRStandIn::SetHmdPose(TrackedPose({YawQuaternion(0.5f), {0.3f, 1.7f, -0.2f}}));
  Connect();
  auto& slot = Slot(4, 1);
  slot.mPose = PoseIdentity();
  Present(slot, CreateTexture(64, 64));
  ExpectMatrixNear(
    Find("CorVaneVR.1").mTransform,
    PoseToHmdMatrix34({YawQuaternion(0.5f), {0.3f, 1.22f, -0.2f}}));
}

TEST_F(OpenVRClientTest, RecentersWhenTheCountChangesAndTheLayerIsGone) {
  Connect();
  auto* texture = CreateTexture(64, 64);
  auto& world = Slot(4, 1);
  world.mPose = {YawQuaternion(0.25f), {0.5f, 0.1f, -1.5f}};
  auto& head = Slot(0, 2);
  head.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::HeadLocked);
  head.mPose = {QuaternionIdentity(), {0, 0, -0.5f}};
  Present(world, texture);
  Present(head, texture);
  const auto initial = Find("CorVaneVR.1").mTransform;

  // The headset moves, but nobody asked for a recenter.
  const Pose hmd {YawQuaternion(1), {0.4f, 1.6f, 0.3f}};
  OpenVRStandIn::SetHmdPose(TrackedPose(hmd));
  ASSERT_TRUE(WaitForCycles(2));
  ExpectMatrixNear(Find("CorVaneVR.1").mTransform, initial);

  // A request while the layer shows the pages waits for the layer to go.
  {
    SubmittingLayer layer {*mShared};
    ASSERT_TRUE(WaitForCycles());
    ++std::atomic_ref(mShared->mRecenterCount);
    ASSERT_TRUE(WaitForCycles(2));
    ExpectMatrixNear(Find("CorVaneVR.1").mTransform, initial);
  }
  std::atomic_ref(mShared->mLastOpenXRFrameTime).store(0);
  ASSERT_TRUE(WaitForCycles());
  const auto recentered = PoseToHmdMatrix34(PoseMultiply(hmd, world.mPose));
  ExpectMatrixNear(Find("CorVaneVR.1").mTransform, recentered);
  ExpectMatrixNear(Find("CorVaneVR.2").mTransform, PoseToHmdMatrix34(head.mPose));

  // The request is applied once.
  OpenVRStandIn::SetHmdPose(TrackedPose({YawQuaternion(-1), {0, 1, 0}}));
  ASSERT_TRUE(WaitForCycles(2));
  ExpectMatrixNear(Find("CorVaneVR.1").mTransform, recentered);
}

TEST_F(OpenVRClientTest, HiddenWhileTheLayerSubmitsAndShownASecondAfter) {
  IPC::AtomicSetFlags(
    mShared->mFlags,
    IPC::SharedMemoryFlags::OpenXREnabled | IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  Connect();
  auto* texture = CreateTexture(64, 64);
  auto& visible = Slot(4, 1);
  auto& hidden = Slot(5, 2);
  hidden.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::Hidden);
  Present(visible, texture);
  Present(hidden, texture);
  ASSERT_TRUE(WaitForCycles());
  EXPECT_TRUE(Find("CorVaneVR.1").mShown);
  EXPECT_FALSE(Find("CorVaneVR.2").mShown);
  EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits | CurvatureBit);

  {
    SubmittingLayer layer {*mShared};
    ASSERT_TRUE(WaitForCycles());
    EXPECT_FALSE(Find("CorVaneVR.1").mShown);
    EXPECT_FALSE(Find("CorVaneVR.2").mShown);
    EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits);
  }

  // A stamp in the future counts as a layer that submits.
  std::atomic_ref(mShared->mLastOpenXRFrameTime)
    .store(PerformanceCounterNow() + 60 * PerformanceCounterFrequency());
  ASSERT_TRUE(WaitForCycles());
  EXPECT_FALSE(Find("CorVaneVR.1").mShown);
  EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits);

  std::atomic_ref(mShared->mLastOpenXRFrameTime)
    .store(PerformanceCounterNow() - PerformanceCounterFrequency());
  ASSERT_TRUE(WaitForCycles());
  EXPECT_TRUE(Find("CorVaneVR.1").mShown);
  EXPECT_FALSE(Find("CorVaneVR.2").mShown);
  EXPECT_EQ(SharedFlags(*mShared), OtherWriterBits | CurvatureBit);

  // Without a fade, a page is shown exactly while its slot is not hidden.
  IPC::AtomicClearFlags(hidden.mFlags, IPC::OverlayFlags::Hidden);
  IPC::AtomicSetFlags(visible.mFlags, IPC::OverlayFlags::Hidden);
  ASSERT_TRUE(WaitForCycles());
  EXPECT_FALSE(Find("CorVaneVR.1").mShown);
  EXPECT_TRUE(Find("CorVaneVR.2").mShown);
}

// The overlay loading changes bits 1 and 2 while the worker changes bit 4;
// neither may undo the other's change.
TEST_F(OpenVRClientTest, CurvatureBitChangesKeepTheOtherWritersBits) {
  Connect();
  Present(Slot(4, 1), CreateTexture(64, 64));
  const auto deadline = std::chrono::steady_clock::now() + 500ms;
  const auto startSyncs = OpenVRStandIn::GetCalls().mFrameSyncs;
  uint64_t toggles = 0;
  while (std::chrono::steady_clock::now() < deadline
         || OpenVRStandIn::GetCalls().mFrameSyncs < startSyncs + 10) {
    std::atomic_ref(mShared->mFlags).fetch_xor(OtherWriterBits);
    ++toggles;
  }
  const auto expected = toggles % 2 ? OtherWriterBits : 0u;
  EXPECT_EQ(SharedFlags(*mShared) & OtherWriterBits, expected);
  ASSERT_TRUE(WaitForCycles());
  EXPECT_EQ(SharedFlags(*mShared), expected | CurvatureBit);
}

// A host that stalled may find its block taken over by a new host; the
// worker then writes neither the curvature bit nor the welcome time into
// it, and tells the host once.
TEST_F(OpenVRClientTest, BlockTakenOverGetsNoMoreWrites) {
  const auto newOwner = GetCurrentProcessId() + 4;
  std::atomic_ref(mShared->mFeederProcessId).store(newOwner);
  Connect();
  Present(Slot(4, 1), CreateTexture(64, 64));
  ASSERT_TRUE(WaitForCycles());
  EXPECT_EQ(SharedFlags(*mShared), 0u);
  EXPECT_EQ(mShared->mWelcomeShownSince, 0);
  EXPECT_EQ(mLosses, 1);
}

// Origin and headset 1 m up, looking down -Z; a 1 m × 0.5 m page 2 m ahead
// and x to the right, so that the gaze misses it by |x| − 0.5 m.
TEST_F(OpenVRClientTest, FadesByGazeDistance) {
  OpenVRStandIn::SetSeatedZeroPose(PoseToHmdMatrix34({QuaternionIdentity(), {0, 1, 0}}));
  OpenVRStandIn::SetHmdPose(TrackedPose({QuaternionIdentity(), {0, 1, 0}}));
  Connect();
  auto& slot = Slot(4, 1);
  slot.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::FadeOut);
  slot.mFadeStartDistance = 0.25f;
  slot.mFadeEndDistance = 0.75f;
  Present(slot, CreateTexture(64, 64));

  const struct {
    const char* mName;
    float mX;
    float mAlpha;
    float mMinimumAlpha;
    float mExpectedAlpha;
    bool mExpectedShown;
  } cases[] {
    {"gaze on the page", 0, 0.8f, 0.2f, 0.8f, true},
    {"at the start distance", 0.75f, 0.8f, 0.2f, 0.8f, true},
    {"halfway", 1, 0.8f, 0.2f, 0.5f, true},
    {"at the end distance", 1.25f, 0.8f, 0.2f, 0.2f, true},
    {"beyond the end distance", 4, 0.8f, 0.2f, 0.2f, true},
    // Faded out: hidden, and SteamVR keeps the last alpha.
    {"faded out", 1.25f, 0.8f, 0, 0.2f, false},
    {"back within the end distance", 1, 0.8f, 0, 0.4f, true},
    {"slot alpha above 1", 0, 1.5f, 0, 1, true},
  };
  for (const auto& c: cases) {
    SCOPED_TRACE(c.mName);
    slot.mPose.position.x = c.mX;
    slot.mAlpha = c.mAlpha;
    slot.mFadeMinimumAlpha = c.mMinimumAlpha;
    ASSERT_TRUE(WaitForCycles());
    const auto overlay = Find("CorVaneVR.1");
    EXPECT_NEAR(overlay.mAlpha, c.mExpectedAlpha, 1e-6f);
    EXPECT_EQ(overlay.mShown, c.mExpectedShown);
  }

  // A page behind the headset is infinitely far from the gaze.
  slot.mPose.position = {0, 0, 2};
  slot.mAlpha = 0.8f;
  slot.mFadeMinimumAlpha = 0.3f;
  ASSERT_TRUE(WaitForCycles());
  EXPECT_NEAR(Find("CorVaneVR.1").mAlpha, 0.3f, 1e-6f);
}

TEST_F(OpenVRClientTraceTest, OperationsRunInTheirNamedActivities) {
  Connect();
  auto& slot = Slot(4, 7);
  slot.mFrameCount = 3;
  slot.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::FadeOut);
  Present(slot, CreateTexture(64, 64));
  const auto handle = Find("CorVaneVR.7").mHandle;
  ASSERT_TRUE(WaitForCycles());
  {
    SubmittingLayer layer {*mShared};
    ASSERT_TRUE(WaitForCycles());
  }
  mClient->DestroyOverlay(7);
  mClient.reset();

  const auto starts = Starts();
  std::set<std::string> names;
  for (const auto& [name, event]: starts) {
    if (name.starts_with("OpenVRClient") || name.starts_with("IsSteamVRRunning")) {
      names.insert(name);
    }
  }
  EXPECT_EQ(
    names,
    (std::set<std::string> {
      "IsSteamVRRunning()",
      "OpenVRClient::OpenVRClient()",
      "OpenVRClient::~OpenVRClient()",
      "OpenVRClient::UpdateOverlay(...)",
      "OpenVRClient::DestroyOverlay",
      "OpenVRClient::Reset()",
      "OpenVRClient::InitializeOpenVR()",
      "OpenVRClient::Tick()",
      "OpenVRClient::HideAllOverlays()",
      "OpenVRClient::UpdateHMDPose()",
      "OpenVRClient::InitializeOverlay()",
      "OpenVRClient::UpdateOverlay(Overlay)",
    }));

  const auto& frame = starts.at("OpenVRClient::UpdateOverlay(...)");
  EXPECT_EQ(frame.Field("ID").AsUInt64(), 7u);
  EXPECT_EQ(frame.Field("FrameCount").AsUInt64(), 3u);
  const auto& creation = starts.at("OpenVRClient::InitializeOverlay()");
  EXPECT_EQ(creation.Field("ID").AsUInt64(), 7u);
  EXPECT_EQ(creation.Field("OpenVRHandle").AsUInt64(), 0u);
  const auto& push = starts.at("OpenVRClient::UpdateOverlay(Overlay)");
  EXPECT_EQ(push.Field("ID").AsUInt64(), 7u);
  EXPECT_EQ(push.Field("OpenVRHandle").AsUInt64(), handle);
  EXPECT_EQ(starts.at("OpenVRClient::DestroyOverlay").Field("OverlayID").AsUInt64(), 7u);
}

}// namespace
