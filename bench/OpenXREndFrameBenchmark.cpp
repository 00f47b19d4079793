// The layer's cost per xrEndFrame with 0, 1, 4 and 16 visible overlays: the
// game, the host and the fake runtime share this process, the layer is the
// built library. On this platform most of a frame's time goes to Wine's
// Direct3D and the Direct3D 11.4 compatibility layer beneath the game's
// device, so beside the total time the program reports what the layer does
// through each boundary: the calls it makes into the game's Direct3D device
// and context (metered through their vtables), into the next OpenXR layer
// (metered through the next layer's lookup), the kernel waits it makes and
// its heap allocations (both metered through the layer library's imports),
// with the CPU time spent on the other side of each.

#include <windows.h>

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CallMeter.h"
#include "D3D11TestSupport.h"
#include "FakeRuntime.h"
#include "LayerLibrary.h"
#include "MeteredD3D11Device.h"
#include "MeteredLayerImports.h"
#include "MeteredFunction.h"
#include "MeteredNextLayer.h"
#include "SharedMemoryMapping.h"
#include "TestHost.h"

namespace {

constexpr int WarmUpFrames = 20;
constexpr int MeasuredFrames = 300;

struct BoundaryInfo {
  Boundary mBoundary;
  const char* mTitle;
  // Indexed as the meter counts the boundary's functions.
  std::vector<std::string_view> mNames;
};

std::vector<std::string_view> NamesOf(std::span<const MeteredFunction> functions) {
  std::vector<std::string_view> names;
  for (const auto& function: functions) {
    names.push_back(function.mName);
  }
  return names;
}

struct Usage {
  double mCalls {0};
  double mMicroseconds {0};
};

// A warm frame's calls and times, averaged over the measured frames.
struct Result {
  double mMicroseconds {0};
  // The layer's own code: the rest, less what metering added.
  double mOwnMicroseconds {0};
  std::array<Usage, static_cast<size_t>(Boundary::Count)> mBoundaries {};
  // Each function that the layer called.
  std::map<std::string, Usage> mFunctions;
  // Made while the session was set up: shows the allocation meter at work.
  uint64_t mSetUpAllocations {0};
};

double Microseconds(double ticks) {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return ticks * 1e6 / static_cast<double>(frequency.QuadPart);
}

Result Measure(
  size_t overlayCount,
  std::span<const BoundaryInfo> boundaries,
  double overheadTicks) {
  auto& runtime = FakeRuntime::Get();
  runtime.Reset();
  runtime.mRecordFrames = false;
  runtime.mMaxLayerCount = 64;

  LayerLibrary layer;
  const MeteredLayerImports imports {layer.Module()};
  const auto device = CreateCompatDevice().mDevice;
  const MeteredD3D11Device meteredDevice {device.Get()};
  XrInstance instance {XR_NULL_HANDLE};
  if (XR_FAILED(layer.CreateInstance(&instance, "HelloXR", &MeteredNextLayer::GetInstanceProcAddr))) {
    throw std::runtime_error("Cannot create an instance");
  }
  XrSession session {XR_NULL_HANDLE};
  CallMeter::Reset();
  CallMeter::Start();
  const auto created = layer.CreateSession(instance, device.Get(), &session);
  CallMeter::Stop();
  if (XR_FAILED(created)) {
    throw std::runtime_error("Cannot create a session");
  }
  const auto setUpAllocations = CallMeter::Totals(Boundary::Allocation).mCalls;
  const auto endFrame = layer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");

  TestHost host {overlayCount, 256, 256};

  XrCompositionLayerProjection gameLayer {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  const auto gameLayers = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&gameLayer);
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  frame.layerCount = 1;
  frame.layers = &gameLayers;

  int64_t ticks {0};
  for (int i = 0; i < WarmUpFrames + MeasuredFrames; ++i) {
    host.StampKeepAlive();
    host.PublishFrames();
    frame.displayTime = 1000 + i;
    if (i < WarmUpFrames) {
      endFrame(session, &frame);
      continue;
    }
    if (i == WarmUpFrames) {
      CallMeter::Reset();
    }
    CallMeter::Start();
    const auto start = PerformanceCounter();
    endFrame(session, &frame);
    ticks += PerformanceCounter() - start;
    CallMeter::Stop();
  }

  const auto perFrame = [](BoundaryTotals totals) {
    return Usage {
      static_cast<double>(totals.mCalls) / MeasuredFrames,
      Microseconds(static_cast<double>(totals.mTicks)) / MeasuredFrames};
  };
  Result result {Microseconds(static_cast<double>(ticks)) / MeasuredFrames};
  result.mSetUpAllocations = setUpAllocations;
  result.mOwnMicroseconds = result.mMicroseconds;
  for (const auto& info: boundaries) {
    const auto usage = perFrame(CallMeter::Totals(info.mBoundary));
    result.mBoundaries[static_cast<size_t>(info.mBoundary)] = usage;
    result.mOwnMicroseconds -= usage.mMicroseconds + usage.mCalls * Microseconds(overheadTicks);
    for (size_t function = 0; function < info.mNames.size(); ++function) {
      const auto totals = CallMeter::Totals(info.mBoundary, function);
      if (totals.mCalls) {
        result.mFunctions[fmt::format("{} {}", info.mTitle, info.mNames[function])]
          = perFrame(totals);
      }
    }
  }

  layer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession")(session);
  layer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance")(instance);
  return result;
}

void PrintTable(
  const char* title,
  std::span<const std::pair<size_t, Result>> rows,
  std::span<const BoundaryInfo> boundaries) {
  std::puts(title);
  std::string header = fmt::format("{:>8}  {:>9}  {:>9}", "overlays", "total us", "own us");
  for (const auto& info: boundaries) {
    header += fmt::format("  {:>15}", info.mTitle);
  }
  std::puts(header.c_str());
  for (const auto& [overlays, result]: rows) {
    std::string line = fmt::format(
      "{:>8}  {:9.1f}  {:9.1f}", overlays, result.mMicroseconds, result.mOwnMicroseconds);
    for (const auto& info: boundaries) {
      const auto& usage = result.mBoundaries[static_cast<size_t>(info.mBoundary)];
      line += fmt::format(
        "  {:>15}", fmt::format("{:.2f} / {:.1f}", usage.mCalls, usage.mMicroseconds));
    }
    std::puts(line.c_str());
  }
}

// Per overlay: what a frame with overlays costs beyond one without.
Result PerOverlay(const Result& with, const Result& without, size_t overlays) {
  const auto share = [overlays](double value, double base) {
    return (value - base) / static_cast<double>(overlays);
  };
  Result result {
    share(with.mMicroseconds, without.mMicroseconds),
    share(with.mOwnMicroseconds, without.mOwnMicroseconds)};
  for (size_t i = 0; i < result.mBoundaries.size(); ++i) {
    const auto& a = with.mBoundaries[i];
    const auto& b = without.mBoundaries[i];
    result.mBoundaries[i] = {share(a.mCalls, b.mCalls), share(a.mMicroseconds, b.mMicroseconds)};
  }
  return result;
}

}// namespace

int main() {
  if (SharedMemoryMapping::OpenExisting()) {
    std::fputs("A shared block exists already: stop the host first.\n", stderr);
    return 1;
  }
  const auto context = MeteredD3D11Device::ContextMethods();
  const auto device = MeteredD3D11Device::DeviceMethods();
  const BoundaryInfo boundaries[] {
    {Boundary::Direct3DContext, "D3D context", {context.begin(), context.end()}},
    {Boundary::Direct3DDevice, "D3D device", {device.begin(), device.end()}},
    {Boundary::NextLayer, "OpenXR", NamesOf(MeteredNextLayer::Functions())},
    {Boundary::KernelWait, "kernel wait", NamesOf(MeteredLayerImports::KernelWaits())},
    {Boundary::KernelObject, "kernel object", NamesOf(MeteredLayerImports::KernelObjectCalls())},
    {Boundary::Allocation, "allocation", NamesOf(MeteredLayerImports::Allocations())},
  };

  const auto overheadTicks = CallMeter::OverheadTicks();
  std::vector<std::pair<size_t, Result>> frames;
  for (const size_t overlays: {0, 1, 4, 16}) {
    frames.emplace_back(overlays, Measure(overlays, boundaries, overheadTicks));
  }
  std::vector<std::pair<size_t, Result>> perOverlay;
  for (const auto& [overlays, result]: std::span {frames}.subspan(1)) {
    perOverlay.emplace_back(overlays, PerOverlay(result, frames[0].second, overlays));
  }

  std::puts(fmt::format(
    "Calls the layer makes through each boundary / CPU microseconds spent beyond it.\n"
    "D3D time is the compatibility layer's and Wine's device's beneath it; OpenXR time\n"
    "is the fake runtime's. \"own\" is the rest, the layer's own code, less the\n"
    "{:.2f} us that metering adds to each call.\n",
    Microseconds(overheadTicks)).c_str());
  std::puts(fmt::format(
    "Allocations while the layer set up a session: {}.\n", frames[0].second.mSetUpAllocations).c_str());
  PrintTable("Per warm frame:", frames, boundaries);
  std::puts("");
  PrintTable("Per visible overlay (a frame with overlays less one without):", perOverlay, boundaries);
  for (const auto& [overlays, result]: std::span {frames}.subspan(0, 2)) {
    std::puts(fmt::format("\nCalls per warm frame with {} overlays:", overlays).c_str());
    for (const auto& [function, usage]: result.mFunctions) {
      std::puts(
        fmt::format("  {:<42} {:6.2f} {:9.1f} us", function, usage.mCalls, usage.mMicroseconds)
          .c_str());
    }
  }
  return 0;
}
