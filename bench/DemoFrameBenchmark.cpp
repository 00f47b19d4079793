// The layer's cost inside a game, from the same kind of run as the system's
// main job: the demo publisher publishes its pages from a process of its
// own, and the demo game runs here, paced by the demo runtime, with the
// layer loaded from its manifest. For a run without any page and for one
// with the demo's pages, it reports per warm frame the CPU time of the
// game's xrEndFrame apart from the runtime's own share, how much of that is
// spent in the game's Direct3D device and context (on this platform the
// Direct3D 11.4 compatibility layer and Wine's device beneath it) and in
// the kernel, the heap allocations it makes, and the rest, the layer's own
// code; and the same per visible page. The meters are those of the
// benchmark of the layer's xrEndFrame over the fake runtime.

#include <windows.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallMeter.h"
#include "ChildProcess.h"
#include "DemoGame.h"
#include "DemoPages.h"
#include "LayerLibrary.h"
#include "MeteredD3D11Device.h"
#include "MeteredLayerImports.h"
#include "MeteredNextLayer.h"
#include "SharedMemoryMapping.h"

namespace {

constexpr uint64_t WarmUpFrames = 90;
constexpr uint64_t MeasuredFrames = 450;

std::filesystem::path Publisher() {
  return std::filesystem::path {TestProgramPath()}.parent_path() / CORVANE_DEMO_PUBLISHER;
}

// The publisher as the run starts it; stopped as the run stops it.
class PublisherProcess {
 public:
  PublisherProcess() : mProcess(Publisher(), {}) {
    for (int i = 0; i < 600; ++i) {
      if (auto mapping = SharedMemoryMapping::OpenExisting()) {
        if (mapping->Get()->mKeepAliveTime != 0) {
          return;
        }
      }
      Sleep(100);
    }
    throw std::runtime_error("The publisher did not start");
  }
  PublisherProcess(const PublisherProcess&) = delete;
  PublisherProcess& operator=(const PublisherProcess&) = delete;
  ~PublisherProcess() {
    ChildProcess stop {Publisher(), {L"--stop"}};
    stop.Wait();
    mProcess.Wait();
  }

 private:
  ChildProcess mProcess;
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

  double Layer() const {
    return mEndFrame - mRuntime.mMicroseconds;
  }
};

Result Measure(uint32_t pages, double overheadTicks) {
  std::optional<PublisherProcess> publisher;
  if (pages) {
    publisher.emplace();
  }
  Result result {pages};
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
        } else if (record.mFrame > WarmUpFrames && record.mRuntimeReport.mQuadCount != pages) {
          throw std::runtime_error(fmt::format(
            "Frame {} showed {} of {} pages", record.mFrame, record.mRuntimeReport.mQuadCount, pages));
        } else if (record.mFrame > WarmUpFrames) {
          endFrameTicks += record.mEndFrameTicks;
          ++result.mFrames;
        }
      },
  };
  MeteredNextLayer::SetRuntime(&DemoRuntime::GetInstanceProcAddr);
  DemoGame game {options};
  const MeteredLayerImports imports {game.Loader().Library()};
  const MeteredD3D11Device meteredDevice {game.Device()};
  game.Run();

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
    const auto with = Measure(static_cast<uint32_t>(DemoPages::Pages().size()), overheadTicks);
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
      "The layer inside the demo game at 90 Hz, pages from the demo publisher's process;\n"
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
    // The host's side is played by the publisher until the host exists.
    std::puts(
      "\nHost CPU per published frame: not measured in this run until the host program\n"
      "exists (the publisher stands in for it); corvane_render_handler_paint_benchmark\n"
      "measures the host's paint road alone.");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane_demo_frame_benchmark: %s\n", error.what());
    return 1;
  }
}
