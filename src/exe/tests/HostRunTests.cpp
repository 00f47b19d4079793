// The host program running with real pages: what it publishes in the
// shared block, read as the layer reads it, its answers to one-shot actions
// and a second host, its ends, and its reloads of the configuration.

#include <gmock/gmock.h>
#include <wil/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DataFolders.h"
#include "HostProgram.h"
#include "PerformanceCounter.h"
#include "TextConversion.h"
#include "UserConfiguration.h"

// Stands for the program that started the host, until the test ends it.
CORVANE_TEST_CHILD(Parent) {
  Sleep(INFINITE);
  return 0;
}

// Starts Direct3D, as every host does.
CORVANE_TEST_CHILD(StartsDirect3D) {
  CreateCompatDevice();
  return 0;
}

namespace {

using testing::Contains;
using testing::StartsWith;

constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Blue = 0xFF0000FF;
constexpr uint32_t Green = 0xFF00FF00;

bool IsAllZero(const IPC::SharedMemory& block) {
  const std::array<uint8_t, sizeof(IPC::SharedMemory)> zeros {};
  return std::memcmp(&block, zeros.data(), zeros.size()) == 0;
}

std::string ColourPage(const std::string& colour) {
  return HostTestPageUrl("colour.html?colour=" + colour);
}

// A page filled with `texel` away from its animated corner.
auto Shows(uint32_t texel) {
  return [texel](const PublishedFrame& frame) {
    return frame.mWidth == 1024 && frame.mHeight == 768 && frame.At(512, 384) == texel
      && frame.At(1000, 700) == texel;
  };
}

bool IsHidden(IPC::Overlay& slot) {
  return IPC::HasFlag(IPC::AtomicLoadFlags(slot.mFlags), IPC::OverlayFlags::Hidden);
}

std::vector<uint32_t> ScreenshotRequests(IPC::SharedMemory& block) {
  std::vector<uint32_t> counts;
  for (auto& slot: block.mOverlays) {
    counts.push_back(std::atomic_ref(slot.mScreenshotRequestCount).load());
  }
  return counts;
}

// For a failure message: whether a host still runs, and the last lines it
// logged.
std::string Progress(DebuggedProcess& host) {
  const auto exitCode = host.Wait(0);
  auto text = exitCode == STILL_ACTIVE ? std::string {"still running"}
                                       : "ended with " + std::to_string(exitCode);
  const auto lines = host.DebugStrings();
  text += "; its last lines:";
  for (auto line = lines.size() > 10 ? lines.end() - 10 : lines.begin(); line != lines.end(); ++line) {
    text += "\n" + line->substr(0, line->find_last_not_of("\r\n") + 1);
  }
  return text;
}

// Whether another program can start Direct3D now. Under Wine a program
// stopped while one of its threads holds a lock that every start of
// Direct3D takes (Wine's display devices, for one) stops every such start in
// the prefix until it runs again; elsewhere a stopped program stops no other.
bool Direct3DStarts() {
  ChildProcess probe {"StartsDirect3D"};
  return probe.Wait(30'000) == 0;
}

// Waits until each of the first `count` slots has published a frame; a
// failure names the slots without one and the host's warnings and errors.
testing::AssertionResult WaitForFirstFrames(IPC::SharedMemory& block, size_t count) {
  const auto hasFrame = [](IPC::Overlay& slot) {
    return std::atomic_ref(slot.mFrameCount).load() != 0;
  };
  if (WaitUntil([&] { return std::all_of(block.mOverlays, block.mOverlays + count, hasFrame); })) {
    return testing::AssertionSuccess();
  }
  auto failure = testing::AssertionFailure() << "no frame in slots";
  for (size_t index = 0; index < count; ++index) {
    if (!hasFrame(block.mOverlays[index])) {
      failure << " " << index << " (id " << std::atomic_ref(block.mOverlays[index].mId).load() << ")";
    }
  }
  failure << "; the host's warnings and errors:";
  for (const auto& line: HostLogLines()) {
    if (line.level == "Warning" || line.level == "Error") {
      failure << "\n" << line.text;
    }
  }
  return failure;
}

// The names of the files in the screenshots folder, where every program of
// the Wine prefix saves its screenshots.
std::set<std::string> Screenshots() {
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry {GetScreenshotsFolder(), error}, end;
       !error && entry != end;
       entry.increment(error)) {
    names.insert(entry->path().filename().string());
  }
  return names;
}

// Whether the folder holds a screenshot of the page with this overlay id
// that is not among `earlier`: each host numbers its pages from 1, so the
// hosts of earlier tests left screenshots under the same ids.
bool HasNewScreenshotOf(uint64_t id, const std::set<std::string>& earlier) {
  const auto prefix = std::to_string(id) + "-";
  return std::ranges::any_of(Screenshots(), [&](const std::string& name) {
    return name.starts_with(prefix) && name.ends_with("-cef.dds") && !earlier.contains(name);
  });
}

using HostRunTest = HostProgramTest;

const std::string SavedLine {"\u2139\uFE0F \u2705 Saved changes from edit mode"};
const std::string ReloadingLine {"\u2139\uFE0F Configuration file changed, reloading"};
const std::string FailedReloadLine {"\u26A0\uFE0F ERROR: Failed to load modified configuration file"};
// Past the second after its own save within which the host takes a change
// of its configuration file for the save's.
constexpr auto HostSaveEchoTime = std::chrono::milliseconds(1200);

// One host with two of three pages enabled: the slots, the helpers, the
// frames of each page, and what one-shot actions and a second host do to
// it, up to --stop.
TEST_F(HostRunTest, PublishesPagesAndAnswersOneShotActions) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": [
    {"id": "red", "uri": ")" + ColourPage("ff0000") + R"("},
    {"id": "off", "uri": ")" + ColourPage("00ff00") + R"(", "enabled": false},
    {"id": "blue", "uri": ")" + ColourPage("0000ff") + R"("}]})");
  RunningHost host {{L"--config", config.Path().wstring()}};
  auto& block = host.WaitForBlock();

  EXPECT_EQ(block.mFeederProcessId, host.Id());
  EXPECT_NE(block.mMutexHandle, 0u);
  EXPECT_EQ(block.mOverlayCount, 6u);
  EXPECT_EQ(
    IPC::AtomicLoadFlags(block.mFlags) & 3u, static_cast<uint32_t>(IPC::SharedMemoryFlags::OpenXREnabled));
  for (size_t index = 0; index < 6; ++index) {
    EXPECT_NE(block.mOverlays[index].mId, 0u) << index;
  }
  EXPECT_EQ(block.mOverlays[6].mId, 0u);

  // The helpers are head-locked; the edit mode's stay hidden, and so does
  // the welcome page until a VR output attaches.
  for (size_t index = 0; index < 4; ++index) {
    EXPECT_TRUE(IPC::HasFlag(block.mOverlays[index].mFlags, IPC::OverlayFlags::HeadLocked)) << index;
  }
  EXPECT_TRUE(WaitUntil([&] { return IsHidden(block.mOverlays[0]); }));
  std::atomic_ref(block.mWelcomeShownSince).store(PerformanceCounterNow());
  EXPECT_TRUE(WaitUntil([&] { return !IsHidden(block.mOverlays[0]); }));
  for (size_t index = 1; index < 4; ++index) {
    EXPECT_TRUE(IsHidden(block.mOverlays[index])) << index;
  }

  // Each page's frames are the page's, for a reader in another process.
  FrameReader redReader {host.Process(), block.mOverlays[4]};
  FrameReader blueReader {host.Process(), block.mOverlays[5]};
  EXPECT_TRUE(WaitForSlotFrame(redReader, block.mOverlays[4], Shows(Red)));
  EXPECT_TRUE(WaitForSlotFrame(blueReader, block.mOverlays[5], Shows(Blue)));
  EXPECT_FALSE(IsHidden(block.mOverlays[4]));
  EXPECT_NEAR(block.mOverlays[4].mHeight, 0.1f, 1e-6f);
  EXPECT_NEAR(block.mOverlays[4].mWidth, 0.1f * 1024 / 768, 1e-6f);

  // A second host leaves the running one alone.
  const auto keepAlive = std::atomic_ref(block.mKeepAliveTime).load();
  EXPECT_EQ(RunHostToEnd({L"--config", config.Path().wstring()}).mExitCode, 1u);
  EXPECT_EQ(block.mFeederProcessId, host.Id());
  EXPECT_TRUE(WaitUntil([&] { return std::atomic_ref(block.mKeepAliveTime).load() != keepAlive; }));

  const auto recenters = block.mRecenterCount;
  EXPECT_EQ(RunHostToEnd({L"--recenter"}).mExitCode, 0u);
  EXPECT_EQ(block.mRecenterCount, recenters + 1);
  EXPECT_EQ(block.mWelcomeShownSince, 0);
  EXPECT_TRUE(WaitUntil([&] { return IsHidden(block.mOverlays[0]); }));

  auto expectedRequests = ScreenshotRequests(block);
  std::for_each_n(expectedRequests.begin(), 6, [](uint32_t& count) { ++count; });
  const auto earlierScreenshots = Screenshots();
  EXPECT_EQ(RunHostToEnd({L"--screenshot"}).mExitCode, 0u);
  EXPECT_EQ(ScreenshotRequests(block), expectedRequests);
  EXPECT_TRUE(WaitUntil([&] {
    return HasNewScreenshotOf(block.mOverlays[4].mId, earlierScreenshots)
      && HasNewScreenshotOf(block.mOverlays[5].mId, earlierScreenshots);
  }));

  EXPECT_EQ(RunHostToEnd({L"--stop"}).mExitCode, 0u);
  EXPECT_EQ(host.WaitForExit(), 0u);
  EXPECT_TRUE(IsAllZero(block));
  EXPECT_TRUE(HostLogHas("Info", "\u2139\uFE0F Stopping: received `--stop` from other process"));
}

// A change of the configuration file replaces the pages; a file that does
// not parse changes nothing.
TEST_F(HostRunTest, ReloadsTheChangedConfiguration) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": [{"id": "a", "uri": ")" + ColourPage("ff0000") + R"("}]})");
  RunningHost host {{L"--config", config.Path().wstring()}};
  auto& block = host.WaitForBlock();
  EXPECT_EQ(block.mOverlayCount, 5u);
  {
    FrameReader reader {host.Process(), block.mOverlays[4]};
    EXPECT_TRUE(WaitForSlotFrame(reader, block.mOverlays[4], Shows(Red)));
  }
  ASSERT_TRUE(WaitForKeepAliveStamp(block));

  config.Write(R"({"overlays": [)");
  EXPECT_TRUE(WaitForHostLog("Error", FailedReloadLine));
  EXPECT_EQ(block.mOverlayCount, 5u);
  EXPECT_EQ(
    IPC::AtomicLoadFlags(block.mFlags) & 3u, static_cast<uint32_t>(IPC::SharedMemoryFlags::OpenXREnabled));

  // The first page shows another URL, a second one joins it, and the layer
  // is told to keep away and not to lock pages to the world.
  config.Write(R"({
    "openxr": {"enabled": false, "useWorldLockedPositions": false},
    "overlays": [
      {"id": "a", "uri": ")" + ColourPage("0000ff") + R"("},
      {"id": "b", "uri": ")" + ColourPage("00ff00") + R"("}]})");
  EXPECT_TRUE(WaitUntil([&] { return std::atomic_ref(block.mOverlayCount).load() == 6; }));
  EXPECT_TRUE(WaitUntil([&] {
    return (IPC::AtomicLoadFlags(block.mFlags) & 3u)
      == static_cast<uint32_t>(IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  }));
  FrameReader first {host.Process(), block.mOverlays[4]};
  FrameReader second {host.Process(), block.mOverlays[5]};
  EXPECT_TRUE(WaitForSlotFrame(first, block.mOverlays[4], Shows(Blue)));
  EXPECT_TRUE(WaitForSlotFrame(second, block.mOverlays[5], Shows(Green)));
  for (size_t index = 1; index < 4; ++index) {
    EXPECT_TRUE(IsHidden(block.mOverlays[index])) << index;
  }
}

// A resolution scale at which the first view would be larger than a texture
// is refused with one Warning: every page, the helpers too, renders at
// scale 1, and the file keeps the user's value.
TEST_F(HostRunTest, RefusedResolutionScaleRendersAtScaleOne) {
  const ConfigurationFile config;
  const auto text
    = R"({"resolutionScale": 40, "overlays": [{"id": "a", "uri": ")" + ColourPage("ff0000") + R"("}]})";
  config.Write(text);
  RunningHost host {{L"--config", config.Path().wstring()}};
  auto& block = host.WaitForBlock();

  FrameReader pageReader {host.Process(), block.mOverlays[4]};
  ASSERT_TRUE(WaitForSlotFrame(pageReader, block.mOverlays[4], Shows(Red)));
  FrameReader helperReader {host.Process(), block.mOverlays[1]};
  EXPECT_TRUE(WaitForSlotFrame(helperReader, block.mOverlays[1], [](const PublishedFrame& frame) {
    return frame.mWidth == 1024 && frame.mHeight == 768;
  }));
  // Each page's render handler has chosen its scale by the page's first frame.
  EXPECT_TRUE(WaitForFirstFrames(block, 5));
  const LogCapture::Line refused {
    "Warning",
    "\u26A0\uFE0F WARNING: resolutionScale 40 is not finite or makes pages larger than the largest "
    "texture; pages render at scale 1"};
  EXPECT_EQ(std::ranges::count(HostLogLines(), refused), 1);
  EXPECT_EQ(config.Read(), text);
}

// A block left by a host that died is taken over as it is, and nothing of
// the dead host's slots, flags or requests passes for the new host's.
TEST_F(HostRunTest, TakesOverAStaleBlockWithNothingOfTheDeadHost) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": [{"id": "red", "uri": ")" + ColourPage("ff0000") + R"("}]})");
  auto held = SharedMemoryMapping::Create();
  ASSERT_TRUE(held);
  auto& block = *held->Get();
  // The block of a host that died, still held open here.
  std::atomic_ref(block.mFeederProcessId).store(GetCurrentProcessId());
  block.mOverlayCount = 60;
  IPC::AtomicSetFlags(
    block.mFlags, IPC::SharedMemoryFlags::CurvatureSupported | IPC::SharedMemoryFlags::DisableWorldLockedPositions);
  for (size_t index = 0; index < IPC::SharedMemory::MaxOverlayCount; ++index) {
    auto& slot = block.mOverlays[index];
    slot.mId = index + 1;
    slot.mFlags = static_cast<uint32_t>(IPC::OverlayFlags::Hidden | IPC::OverlayFlags::FadeOut);
    slot.mScreenshotRequestCount = 7;
  }
  std::atomic_ref(block.mKeepAliveTime)
    .store(PerformanceCounterNow() - 2 * PerformanceCounterFrequency());
  const auto earlierScreenshots = Screenshots();

  RunningHost host {{L"--config", config.Path().wstring()}};
  host.WaitForBlock();
  EXPECT_EQ(std::atomic_ref(block.mFeederProcessId).load(), host.Id());
  EXPECT_EQ(block.mOverlayCount, 5u);
  EXPECT_EQ(
    IPC::AtomicLoadFlags(block.mFlags), static_cast<uint32_t>(IPC::SharedMemoryFlags::OpenXREnabled));
  for (size_t index = 1; index < 4; ++index) {
    EXPECT_EQ(
      block.mOverlays[index].mFlags,
      static_cast<uint32_t>(IPC::OverlayFlags::HeadLocked | IPC::OverlayFlags::Hidden))
      << index;
  }
  EXPECT_EQ(block.mOverlays[4].mFlags, 0u);
  const IPC::Overlay unused {};
  for (size_t index = 5; index < IPC::SharedMemory::MaxOverlayCount; ++index) {
    EXPECT_EQ(std::memcmp(&block.mOverlays[index], &unused, sizeof(unused)), 0) << index;
  }
  // The first frames of the page and of the helpers come and go without a
  // screenshot. A frame's screenshot is saved before the frame is published.
  FrameReader reader {host.Process(), block.mOverlays[4]};
  EXPECT_TRUE(WaitForSlotFrame(reader, block.mOverlays[4], Shows(Red)));
  EXPECT_TRUE(WaitForFirstFrames(block, 5));
  for (size_t index = 0; index < 5; ++index) {
    EXPECT_FALSE(HasNewScreenshotOf(block.mOverlays[index].mId, earlierScreenshots)) << index;
  }
}

// A block left by a host that died is taken over once its keep-alive is a
// second old, even while another process holds it open. A host yields to a
// host that took its block over and leaves the block as that host writes
// it, and ends with the program that started it.
TEST_F(HostRunTest, TakesOverAStaleBlockYieldsItAndEndsWithItsParent) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": []})");
  auto held = SharedMemoryMapping::Create();
  ASSERT_TRUE(held);
  auto& block = *held->Get();
  // The block of a host that died, still held open here.
  std::atomic_ref(block.mFeederProcessId).store(GetCurrentProcessId());
  std::atomic_ref(block.mKeepAliveTime)
    .store(PerformanceCounterNow() - 2 * PerformanceCounterFrequency());

  {
    RunningHost host {{L"--config", config.Path().wstring()}};
    host.WaitForBlock();
    EXPECT_EQ(std::atomic_ref(block.mFeederProcessId).load(), host.Id());
    EXPECT_EQ(block.mOverlayCount, 4u);

    // Another host took it over; its pages carry the ids this host's carry.
    std::atomic_ref(block.mFeederProcessId).store(GetCurrentProcessId());
    for (size_t index = 1; index < 4; ++index) {
      IPC::AtomicClearFlags(block.mOverlays[index].mFlags, IPC::OverlayFlags::Hidden);
    }
    IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::CurvatureSupported);
    EXPECT_EQ(host.WaitForExit(), 0u);
    EXPECT_TRUE(
      HostLogHas("Error", "\u26A0\uFE0F ERROR: Stopping: another process has taken over the shared memory"));
    EXPECT_EQ(block.mFeederProcessId, GetCurrentProcessId());
    EXPECT_EQ(block.mOverlayCount, 4u);
    EXPECT_NE(block.mMutexHandle, 0u);
    for (size_t index = 1; index < 4; ++index) {
      EXPECT_FALSE(IsHidden(block.mOverlays[index])) << index;
    }
    EXPECT_TRUE(
      IPC::HasFlag(IPC::AtomicLoadFlags(block.mFlags), IPC::SharedMemoryFlags::CurvatureSupported));
  }

  ChildProcess parent {"Parent"};
  // The host that yielded stamped the block until it ended; its stamp is
  // made stale, as it is once that host has been gone for a while.
  std::atomic_ref(block.mKeepAliveTime)
    .store(PerformanceCounterNow() - 2 * PerformanceCounterFrequency());
  RunningHost host {
    {L"--config", config.Path().wstring(), L"--parent-pid", std::to_wstring(parent.Id())}};
  host.WaitForBlock();
  EXPECT_EQ(std::atomic_ref(block.mFeederProcessId).load(), host.Id());
  EXPECT_THAT(
    HostLogLines(),
    Contains(testing::Field(
      &LogCapture::Line::text,
      StartsWith("\u2139\uFE0F Watching parent process " + std::to_string(parent.Id()) + ": "))));
  parent.Kill();
  EXPECT_EQ(host.WaitForExit(), 0u);
  EXPECT_TRUE(HostLogHas("Info", "\u2139\uFE0F Parent process exited with code 57005, terminating"));
  EXPECT_TRUE(IsAllZero(block));
}

// Two hosts started at the same moment: exactly one owns the block and
// runs, the other exits 1, and --stop ends the one that runs.
TEST_F(HostRunTest, OfTwoHostsStartedTogetherOneRuns) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": []})");
  RunningHost first {{L"--config", config.Path().wstring()}};
  RunningHost second {{L"--config", config.Path().wstring()}};
  const std::array processes {first.Process(), second.Process()};
  const auto ended = WaitForMultipleObjects(
    2, processes.data(), FALSE, static_cast<DWORD>(std::chrono::milliseconds(HostWaitTime).count()));
  ASSERT_LT(ended, WAIT_OBJECT_0 + 2);
  auto& stopped = ended == WAIT_OBJECT_0 ? first : second;
  auto& running = ended == WAIT_OBJECT_0 ? second : first;
  EXPECT_EQ(stopped.WaitForExit(), 1u);

  // Only one of them could log; the block tells which one runs.
  std::optional<SharedMemoryMapping> mapping;
  ASSERT_TRUE(WaitUntil([&] {
    if (!mapping) {
      if (auto opened = SharedMemoryMapping::OpenExisting()) {
        mapping.emplace(std::move(*opened));
      }
    }
    return mapping && std::atomic_ref(mapping->Get()->mFeederProcessId).load() == running.Id()
      && std::atomic_ref(mapping->Get()->mOverlayCount).load() == 4;
  }));
  const auto keepAlive = std::atomic_ref(mapping->Get()->mKeepAliveTime).load();
  EXPECT_TRUE(WaitUntil([&] { return std::atomic_ref(mapping->Get()->mKeepAliveTime).load() != keepAlive; }));
  EXPECT_EQ(running.WaitForExit(std::chrono::milliseconds(0)), static_cast<DWORD>(STILL_ACTIVE));

  EXPECT_EQ(RunHostToEnd({L"--stop"}).mExitCode, 0u);
  EXPECT_EQ(running.WaitForExit(), 0u);
}

// A quit asked for while the host starts ends it: --stop a moment after
// the start, and the end of its parent during the start.
TEST_F(HostRunTest, QuitDuringTheStartEndsTheHost) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": [{"id": "red", "uri": ")" + ColourPage("ff0000") + R"("}]})");
  {
    RunningHost host {{L"--config", config.Path().wstring()}};
    // The stop event exists as soon as the host watches for --stop.
    EXPECT_TRUE(WaitUntil([] { return RunHostToEnd({L"--stop"}).mExitCode == 0; }));
    EXPECT_EQ(host.WaitForExit(), 0u);
  }
  {
    ChildProcess parent {"Parent"};
    RunningHost host {
      {L"--config", config.Path().wstring(), L"--parent-pid", std::to_wstring(parent.Id())}};
    parent.Kill();
    EXPECT_EQ(host.WaitForExit(), 0u);
  }
  EXPECT_EQ(SharedMemoryMapping::OpenExisting().error(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Keeps one thread of another process suspended until Resume, at the
// latest until it goes.
class SuspendedThread {
 public:
  SuspendedThread() = default;
  ~SuspendedThread() {
    Resume();
  }
  SuspendedThread(const SuspendedThread&) = delete;
  SuspendedThread& operator=(const SuspendedThread&) = delete;

  void Suspend(DWORD threadId) {
    mThread.reset(OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId));
    if (!mThread || SuspendThread(mThread.get()) == static_cast<DWORD>(-1)) {
      throw std::runtime_error("Failed to suspend a thread of the host");
    }
  }
  void Resume() {
    if (mThread) {
      ResumeThread(mThread.get());
      mThread.reset();
    }
  }

 private:
  wil::unique_handle mThread;
};

constexpr auto HostWaitMs = static_cast<DWORD>(HostWaitTime.count());

// Waits until the block's keep-alive stamp is older than a second: another
// host may take it over.
bool WaitUntilStale(IPC::SharedMemory& block) {
  return WaitUntil([&] {
    return PerformanceCounterNow() - std::atomic_ref(block.mKeepAliveTime).load()
      > PerformanceCounterFrequency();
  });
}

// A host whose start takes longer than a second (a loaded machine, a slow
// Direct3D device) keeps the block it claimed: a host started meanwhile
// exits 1, and the first one goes on to show its pages.
TEST_F(HostRunTest, SlowStartKeepsTheClaimedBlock) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": []})");
  // Logged right after the claim, long before the main process exists.
  DebuggedHost first {{L"--config", config.Path().wstring()}, "Loaded configuration file"};
  const auto mainThread = first.WaitForHold(HostWaitMs);
  ASSERT_NE(mainThread, 0u);
  SuspendedThread stalled;
  stalled.Suspend(mainThread);
  auto mapping = SharedMemoryMapping::OpenExisting();
  ASSERT_TRUE(mapping);
  auto& block = *mapping->Get();
  first.Release();
  // While the main thread stands still only the claim's own thread stamps
  // the block: a stamp two seconds into the stall shows that the start
  // takes longer than a second and that the claim is kept fresh meanwhile.
  const auto stalledSince = PerformanceCounterNow();
  ASSERT_TRUE(WaitUntil([&] {
    return std::atomic_ref(block.mKeepAliveTime).load() - stalledSince
      > 2 * PerformanceCounterFrequency();
  }));

  EXPECT_EQ(RunHostToEnd({L"--config", config.Path().wstring()}).mExitCode, 1u);
  stalled.Resume();
  ASSERT_TRUE(first.WaitForPages());
  EXPECT_EQ(std::atomic_ref(block.mFeederProcessId).load(), first.Id());
}

// A host stopped for longer than a second, with a reload of its
// configuration on its way, loses its block to a host started meanwhile.
// Once it runs again it writes nothing into the new owner's block, says who
// took it, and ends. Its keep-alive thread, which would notice the loss and
// end it anyway, is kept from doing so: every other thread must notice too.
TEST_F(HostRunTest, HostThatLostItsBlockWritesNothingMoreAndEnds) {
  const ConfigurationFile firstConfig;
  firstConfig.Write(R"({"overlays": [{"id": "red", "uri": ")" + ColourPage("ff0000") + R"("}]})");
  const ConfigurationFile secondConfig;
  secondConfig.Write(R"({"openvr": {"enabled": false}, "overlays": []})");
  DebuggedHost first {{L"--config", firstConfig.Path().wstring()}};
  ASSERT_TRUE(first.WaitForPages());
  auto mapping = SharedMemoryMapping::OpenExisting();
  ASSERT_TRUE(mapping);
  auto& block = *mapping->Get();
  ASSERT_TRUE(WaitForKeepAliveStamp(block));

  // Stopped with a lock of Direct3D's in hand, the host would keep the next
  // one from starting: it goes on to another reload then.
  const std::string colours[] {"0000ff", "00ff00"};
  for (size_t attempt = 0;; ++attempt) {
    first.HoldAt("Configuration file changed, reloading");
    if (attempt > 0) {
      first.Release();
    }
    firstConfig.Write(
      R"({"overlays": [{"id": "page", "uri": ")" + ColourPage(colours[attempt % 2]) + R"("}]})");
    ASSERT_NE(first.WaitForHold(HostWaitMs), 0u);
    if (Direct3DStarts()) {
      break;
    }
    ASSERT_LT(attempt, 5u) << "no program could start Direct3D while the host stood still";
  }
  ASSERT_TRUE(WaitUntilStale(block));

  // The new owner stands still once its pages are set up, so that its
  // slots and flags can only change by the first host's hand.
  DebuggedHost second {{L"--config", secondConfig.Path().wstring()}, "initialized overlays"};
  ASSERT_NE(second.WaitForHold(HostWaitMs), 0u) << Progress(second);
  ASSERT_EQ(std::atomic_ref(block.mFeederProcessId).load(), second.Id());
  const auto flags = IPC::AtomicLoadFlags(block.mFlags);
  std::vector<IPC::Overlay> slots {std::begin(block.mOverlays), std::end(block.mOverlays)};

  first.HoldAt("another process has taken over the shared memory");
  first.Release();
  SuspendedThread keepAlive;
  ASSERT_TRUE(WaitUntil([&] { return first.HeldThread() != 0 || first.Wait(0) != STILL_ACTIVE; }));
  if (const auto thread = first.HeldThread()) {
    keepAlive.Suspend(thread);
    first.Release();
  }
  EXPECT_TRUE(first.WaitForDebugString(
    "\u2139\uFE0F Stopping: process " + std::to_string(second.Id())
      + " has taken over the shared memory",
    HostWaitMs));
  keepAlive.Resume();
  EXPECT_EQ(first.Wait(HostWaitMs), 0u);

  EXPECT_EQ(IPC::AtomicLoadFlags(block.mFlags), flags);
  for (size_t index = 0; index < slots.size(); ++index) {
    EXPECT_EQ(std::memcmp(&block.mOverlays[index], &slots[index], sizeof(IPC::Overlay)), 0) << index;
  }
  EXPECT_EQ(std::atomic_ref(block.mFeederProcessId).load(), second.Id());
  // The stop event was the first host's and went with it.
  second.Kill();
}

// The line the host logs when it points the adjust page at SteamVR's
// curvature support.
LogCapture::Line AdjustPageLine(bool curvatureSupported) {
  return {
    "Info",
    std::string {"\u2139\uFE0F Setting adjust helper URL to "
                 "http://127.0.0.1:8080/ui/#/vrhelper/adjust?vr=true&curvatureSupported="}
      + (curvatureSupported ? "cylinder" : "none")};
}

// Waits until the host's UI thread has handled every event that its input
// hooks recorded before the call. The hooks run on that thread while it
// pumps its messages, and the events they record reach their handlers in
// the same pass, before the thread runs the tasks handed to it meanwhile.
// Such a task comes with each keep-alive cycle: it carries the block's
// curvature flag as the cycle read it, and points the adjust page at a
// flag it has not seen yet. The test flips the flag and waits for that.
bool WaitForUiTurn(IPC::SharedMemory& block) {
  const bool supported = !IPC::HasFlag(
    IPC::AtomicLoadFlags(block.mFlags), IPC::SharedMemoryFlags::CurvatureSupported);
  const auto line = AdjustPageLine(supported);
  const auto earlier = std::ranges::count(HostLogLines(), line);
  if (supported) {
    IPC::AtomicSetFlags(block.mFlags, IPC::SharedMemoryFlags::CurvatureSupported);
  } else {
    IPC::AtomicClearFlags(block.mFlags, IPC::SharedMemoryFlags::CurvatureSupported);
  }
  return WaitUntil([&] { return std::ranges::count(HostLogLines(), line) > earlier; });
}

// Gives the input until it took effect. On a loaded machine Wine passes
// input on without the hooks when they answer too late. SendInput returns
// once the hooks have answered or their time has run out, so after the UI
// thread's next turn the input has either taken effect or is lost for good:
// only then is it given again, as a second one could undo the first.
bool InputUntil(
  IPC::SharedMemory& block,
  const std::function<void()>& input,
  const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + DefaultPatience;
  do {
    input();
    if (!WaitForUiTurn(block)) {
      return false;
    }
    if (done()) {
      return true;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// A whole edit session by keyboard and mouse, through the host's hooks: the
// saved file holds exactly what the page shows, and is not reloaded.
TEST_F(HostRunTest, EditSessionSavesWhatThePageShows) {
  const ConfigurationFile config;
  config.Write(R"({"overlays": [{"id": "e", "uri": ")" + ColourPage("000000") + R"(", "pose": {"position": [0, 0, -0.5], "orientation": [0, 0, 0]}}]})");
  RunningHost host {{L"--config", config.Path().wstring()}};
  auto& block = host.WaitForBlock();
  auto& slot = block.mOverlays[4];
  FrameReader reader {host.Process(), slot};
  ASSERT_TRUE(WaitForSlotFrame(reader, slot, Shows(0xFF000000)));
  // The save below meets the watcher, which must not take it for a change.
  ASSERT_TRUE(WaitForKeepAliveStamp(block));

  EXPECT_TRUE(InputUntil(block, [] { PressKey(VK_TAB); }, [&] { return !IsHidden(block.mOverlays[1]); }));
  EXPECT_TRUE(WaitForSlotFrame(reader, slot, Shows(Red)));
  EXPECT_TRUE(InputUntil(
    block,
    [] { DragMouse(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 40, 30); },
    [&] { return slot.mPose.position.x != 0.0f; }));
  EXPECT_TRUE(InputUntil(block, [] { PressKey('M'); }, [&] { return !IsHidden(block.mOverlays[2]); }));
  EXPECT_TRUE(WaitForSlotFrame(reader, slot, Shows(Green)));
  EXPECT_TRUE(InputUntil(block, [] { TurnWheel(-WHEEL_DELTA); }, [&] { return slot.mAlpha < 1.0f; }));
  EXPECT_TRUE(InputUntil(block, [] { PressKey(VK_ESCAPE); }, [&] { return !IsHidden(block.mOverlays[3]); }));
  EXPECT_TRUE(InputUntil(block, [] { PressKey(VK_RETURN); }, [&] { return HostLogHas("Info", SavedLine); }));
  const auto savedSeen = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForSlotFrame(reader, slot, Shows(Blue)));

  const auto saved = LoadUserConfiguration(config.Path());
  ASSERT_TRUE(saved);
  const auto& page = saved->overlays.at(0);
  EXPECT_EQ(page.pose.position[0], slot.mPose.position.x);
  EXPECT_EQ(page.pose.position[1], slot.mPose.position.y);
  EXPECT_EQ(page.pose.position[2], -0.5f);
  EXPECT_NE(page.pose.position[0], 0.0f);
  EXPECT_LT(page.alpha, 1.0f);
  EXPECT_EQ(page.alpha, slot.mAlpha);
  for (size_t index = 1; index < 4; ++index) {
    EXPECT_TRUE(IsHidden(block.mOverlays[index])) << index;
  }

  // The watcher reports the save's own change at once, and the host takes
  // changes within a second of its save for that one. A change made after
  // that second is reloaded; as the watcher reports changes in order, by
  // the time that change fails to load the save's report has been handled,
  // and it must not have reloaded.
  std::this_thread::sleep_until(savedSeen + HostSaveEchoTime);
  config.Write(R"({"overlays": [)");
  ASSERT_TRUE(WaitForHostLog("Error", FailedReloadLine));
  const auto lines = HostLogLines();
  const auto save = std::ranges::find(lines, LogCapture::Line {"Info", SavedLine});
  const auto failed = std::find(save, lines.end(), LogCapture::Line {"Error", FailedReloadLine});
  EXPECT_EQ(std::count(save, failed, LogCapture::Line {"Info", ReloadingLine}), 1);
}

}// namespace
