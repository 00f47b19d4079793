// The layer's cost inside a game, and the host's for each frame it
// publishes, from the same kind of run as the system's main job: the host
// renders two animated pages, and the demo game runs here, paced by the
// demo runtime, with the layer loaded from its manifest. For a run without
// any page and for one with the host's pages, it reports per warm frame the
// CPU time of the game's xrEndFrame apart from the runtime's own share, how
// much of that is spent in the game's Direct3D device and context (on this
// platform the Direct3D 11.4 compatibility layer and Wine's device beneath
// it) and in the kernel, the heap allocations it makes, and the rest, the
// layer's own code; and the same per visible page. The meters are those of
// the benchmark of the layer's xrEndFrame over the fake runtime.

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallMeter.h"
#include "ChildProcess.h"
#include "DemoGame.h"
#include "FrameRateMeter.h"
#include "LayerLibrary.h"
#include "MeteredD3D11Device.h"
#include "MeteredLayerImports.h"
#include "MeteredNextLayer.h"
#include "SharedMemoryMapping.h"

namespace {

constexpr uint64_t WarmUpFrames = 90;
constexpr uint64_t MeasuredFrames = 450;

constexpr std::array HostSlots {
  IPC::SharedMemory::HelperOverlayCount,
  IPC::SharedMemory::HelperOverlayCount + 1,
};

// Two pages of one colour each, with a square that changes at every
// animation frame, so that both publish at Chromium's frame rate.
std::string HostConfiguration() {
  const auto page = [](const char* id, const char* colour, float x) {
    return fmt::format(
      R"({{"id": "{}", "uri": "file://{}?colour={}", "pose": {{"position": [{}, 0, -1]}},)"
      R"( "physicalSize": {{"dimension": "Width", "length": 0.3}}}})",
      id, CORVANE_COLOUR_PAGE, colour, x);
  };
  return fmt::format(
    R"({{"openvr": {{"enabled": false}}, "showWelcomeOverlay": false, "overlays": [{}, {}]}})",
    page("left", "3060c0", -0.2f),
    page("right", "c08020", 0.2f));
}

// The host as the run starts it, with its pages publishing; stopped as the
// run stops it.
class HostProcess {
 public:
  explicit HostProcess(const std::filesystem::path& config)
    : mConfig(config),
      mProcess(CORVANE_VR_EXE, {L"--config", config.native()}) {
    for (int i = 0; i < 1200; ++i) {
      if (auto mapping = SharedMemoryMapping::OpenExisting()) {
        mMapping = std::move(*mapping);
        if (mMapping.Get()->mKeepAliveTime != 0 && PublishedFrames() > 2 * HostSlots.size()) {
          return;
        }
      }
      Sleep(100);
    }
    throw std::runtime_error("The host did not publish its pages");
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    ChildProcess stop {CORVANE_VR_EXE, {L"--stop"}};
    stop.Wait();
    mProcess.Wait();
  }

  uint64_t PublishedFrames() const {
    uint64_t frames = 0;
    for (const auto slot: HostSlots) {
      frames += std::atomic_ref(mMapping.Get()->mOverlays[slot].mFrameCount).load();
    }
    return frames;
  }

  // The host process's CPU time in seconds. Wine gives no CPU times of
  // another process, so they come from its Unix side: the process whose
  // command line names this host's configuration file, without the
  // --type switch of CEF's sub-processes.
  double CpuSeconds() const {
    const auto config = mConfig.string();
    for (const auto& entry: std::filesystem::directory_iterator {"Z:\\proc"}) {
      std::ifstream commandLine {entry.path() / "cmdline", std::ios::binary};
      const std::string text {std::istreambuf_iterator<char> {commandLine}, {}};
      if (text.find(config) == std::string::npos || text.find("--type=") != std::string::npos) {
        continue;
      }
      std::ifstream statFile {entry.path() / "stat"};
      const std::string stat {std::istreambuf_iterator<char> {statFile}, {}};
      // After the parenthesised name: state is field 3, utime and stime
      // fields 14 and 15, in clock ticks of 1/100 s.
      std::istringstream fields {stat.substr(stat.rfind(')') + 2)};
      std::string field;
      uint64_t ticks = 0;
      for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
          ticks += std::stoull(field);
        }
      }
      return static_cast<double>(ticks) / 100;
    }
    throw std::runtime_error("The host's Unix process was not found");
  }

 private:
  std::filesystem::path mConfig;
  ChildProcess mProcess;
  SharedMemoryMapping mMapping;
};

double Microseconds(double ticks) {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return ticks * 1e6 / static_cast<double>(frequency.QuadPart);
}

struct Usage {
  double mCalls {0};
  double mMicroseconds {0};
};

// Per warm frame, in microseconds of CPU time on the game's frame thread.
struct Result {
  uint32_t mPages {0};
  uint64_t mFrames {0};
  double mEndFrame {0};
  Usage mRuntime;
  Usage mDirect3D;
  Usage mKernel;
  double mAllocations {0};
  double mOwn {0};
  // The game's frames per second and its longest interval between two
  // submitted frames, in milliseconds.
  double mFrameRate {0};
  double mLongestInterval {0};
  // The host's CPU microseconds per frame it published while the game ran.
  uint64_t mHostFrames {0};
  double mHostCpuPerFrame {0};

  double Layer() const {
    return mEndFrame - mRuntime.mMicroseconds;
  }
};

Result Measure(uint32_t pages, double overheadTicks) {
  std::optional<HostProcess> host;
  const auto config = std::filesystem::temp_directory_path() / L"corvane-benchmark" / L"config.json";
  if (pages) {
    std::filesystem::create_directories(config.parent_path());
    std::ofstream {config, std::ios::binary} << HostConfiguration();
    host.emplace(config);
  }
  Result result {pages};
  double hostCpu {};
  FrameRateMeter frameRate;
  uint64_t hostFrames {};
  int64_t endFrameTicks {0};
  DemoGame::Options options {
    .mLayerManifest = LayerManifestPath(),
    .mRuntime = {&MeteredNextLayer::GetInstanceProcAddr, &DemoRuntime::CreateApiLayerInstance},
    .mFrameLimit = WarmUpFrames + MeasuredFrames,
    .mBeforeEndFrame = [] { CallMeter::Start(); },
    // Every warm frame must show every page.
    .mAfterEndFrame =
      [&](const DemoGame::FrameRecord& record) {
        CallMeter::Stop();
        if (record.mFrame == WarmUpFrames) {
          CallMeter::Reset();
          if (host) {
            hostCpu = -host->CpuSeconds();
            hostFrames = host->PublishedFrames();
          }
        } else if (record.mFrame > WarmUpFrames && record.mRuntimeReport.mQuadCount != pages) {
          throw std::runtime_error(fmt::format(
            "Frame {} showed {} of {} pages", record.mFrame, record.mRuntimeReport.mQuadCount, pages));
        } else if (record.mFrame > WarmUpFrames) {
          endFrameTicks += record.mEndFrameTicks;
          ++result.mFrames;
          frameRate.FrameSubmitted(record.mSubmitTime);
        }
      },
  };
  MeteredNextLayer::SetRuntime(&DemoRuntime::GetInstanceProcAddr);
  DemoGame game {options};
  const MeteredLayerImports imports {game.Loader().Library()};
  const MeteredD3D11Device meteredDevice {game.Device()};
  game.Run();
  if (host) {
    hostCpu += host->CpuSeconds();
    hostFrames = host->PublishedFrames() - hostFrames;
    result.mHostFrames = hostFrames;
    result.mHostCpuPerFrame = hostFrames ? hostCpu * 1e6 / static_cast<double>(hostFrames) : 0;
  }

  const auto frames = static_cast<double>(result.mFrames);
  const auto perFrame = [frames](std::initializer_list<Boundary> boundaries) {
    Usage usage;
    for (const auto boundary: boundaries) {
      const auto totals = CallMeter::Totals(boundary);
      usage.mCalls += static_cast<double>(totals.mCalls) / frames;
      usage.mMicroseconds += Microseconds(static_cast<double>(totals.mTicks)) / frames;
    }
    return usage;
  };
  result.mEndFrame = Microseconds(static_cast<double>(endFrameTicks)) / frames;
  result.mFrameRate = frameRate.FramesPerSecond();
  result.mLongestInterval = frameRate.LongestIntervalMilliseconds();
  result.mRuntime = perFrame({Boundary::NextLayer});
  result.mDirect3D = perFrame({Boundary::Direct3DContext, Boundary::Direct3DDevice});
  result.mKernel = perFrame({Boundary::KernelWait, Boundary::KernelObject});
  const auto allocations = perFrame({Boundary::Allocation});
  result.mAllocations = allocations.mCalls;
  const auto calls
    = result.mRuntime.mCalls + result.mDirect3D.mCalls + result.mKernel.mCalls + allocations.mCalls;
  result.mOwn = result.Layer() - result.mDirect3D.mMicroseconds - result.mKernel.mMicroseconds
    - allocations.mMicroseconds - calls * Microseconds(overheadTicks);
  return result;
}

std::string Cell(const Usage& usage) {
  return fmt::format("{:.1f} / {:.1f}", usage.mMicroseconds, usage.mCalls);
}

void PrintRow(const std::string& label, const Result& result) {
  std::puts(fmt::format(
    "{:<10} {:>9.1f} {:>16} {:>14} {:>12.2f} {:>10.1f} {:>16}",
    label,
    result.Layer(),
    Cell(result.mDirect3D),
    Cell(result.mKernel),
    result.mAllocations,
    result.mOwn,
    Cell(result.mRuntime)).c_str());
}

}// namespace

int main() {
  if (SharedMemoryMapping::OpenExisting()) {
    std::fputs("A shared block exists already: stop the host first.\n", stderr);
    return 1;
  }
  try {
    const auto overheadTicks = CallMeter::OverheadTicks();
    const auto without = Measure(0, overheadTicks);
    const auto with = Measure(static_cast<uint32_t>(HostSlots.size()), overheadTicks);
    const auto pages = static_cast<double>(with.mPages);
    const auto share = [pages](const Usage& a, const Usage& b) {
      return Usage {(a.mCalls - b.mCalls) / pages, (a.mMicroseconds - b.mMicroseconds) / pages};
    };
    const Result perPage {
      .mEndFrame = (with.mEndFrame - without.mEndFrame) / pages,
      .mRuntime = share(with.mRuntime, without.mRuntime),
      .mDirect3D = share(with.mDirect3D, without.mDirect3D),
      .mKernel = share(with.mKernel, without.mKernel),
      .mAllocations = (with.mAllocations - without.mAllocations) / pages,
      .mOwn = (with.mOwn - without.mOwn) / pages,
    };

    std::puts(fmt::format(
      "The layer inside the demo game at 90 Hz, pages from the host's process;\n"
      "CPU microseconds / calls per warm frame over {} frames. \"layer\" is the game's\n"
      "xrEndFrame less the runtime's share. Of it, \"Direct3D\" went to the game's device and\n"
      "context (the Direct3D 11.4 compatibility layer and Wine's device beneath it),\n"
      "\"kernel\" to kernel waits and objects; \"allocs\" counts heap allocations, and \"own\"\n"
      "is the rest, the layer's own code, less the {:.2f} us that metering adds to each call.\n",
      MeasuredFrames,
      Microseconds(overheadTicks)).c_str());
    std::puts(fmt::format(
      "{:<10} {:>9} {:>16} {:>14} {:>12} {:>10} {:>16}",
      "",
      "layer",
      "Direct3D",
      "kernel",
      "allocs",
      "own",
      "runtime").c_str());
    PrintRow("no pages", without);
    PrintRow(fmt::format("{} pages", with.mPages), with);
    PrintRow("per page", perPage);
    std::puts(fmt::format(
      "\nThe game's frames: {:.1f} per second, at most {:.1f} ms apart, without pages;\n"
      "{:.1f} per second, at most {:.1f} ms apart, with the host's pages.",
      without.mFrameRate,
      without.mLongestInterval,
      with.mFrameRate,
      with.mLongestInterval).c_str());
    std::puts(fmt::format(
      "\nThe host: {:.0f} CPU microseconds per published frame ({} frames of {} pages while\n"
      "the game ran; Chromium's own processes not counted, 10 ms resolution).",
      with.mHostCpuPerFrame,
      with.mHostFrames,
      with.mPages).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane_demo_frame_benchmark: %s\n", error.what());
    return 1;
  }
}
