// The layer's cost per xrEndFrame with 0, 1, 4 and 16 visible overlays: the
// game, the host and the fake runtime share this process, the layer is the
// built library. Reports the time per frame and per overlay spent in the
// layer's xrEndFrame (the fake runtime's own xrEndFrame does next to
// nothing) and the layer's heap allocations per warm frame, counted by
// routing its C runtime imports through counters.

#include <windows.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "AllocationCounting.h"
#include "D3D11TestSupport.h"
#include "FakeRuntime.h"
#include "LayerLibrary.h"
#include "SharedMemoryMapping.h"
#include "TestHost.h"

namespace {

constexpr int WarmUpFrames = 20;
constexpr int MeasuredFrames = 300;

double Seconds(int64_t ticks) {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

int64_t Now() {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

struct Result {
  double mMicrosecondsPerFrame;
  double mAllocationsPerFrame;
};

Result Measure(size_t overlayCount) {
  auto& runtime = FakeRuntime::Get();
  runtime.Reset();
  runtime.mRecordFrames = false;
  runtime.mMaxLayerCount = 64;

  LayerLibrary layer;
  CountAllocationsOf(layer.Module());
  const auto device = CreateCompatDevice().mDevice;
  const auto instance = layer.CreateInstance("HelloXR");
  XrSession session {XR_NULL_HANDLE};
  if (XR_FAILED(layer.CreateSession(instance, device.Get(), &session))) {
    throw std::runtime_error("Cannot create a session");
  }
  const auto endFrame = layer.Lookup<PFN_xrEndFrame>(instance, "xrEndFrame");

  TestHost host {overlayCount, 256, 256};

  XrCompositionLayerProjection gameLayer {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  const auto gameLayers = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&gameLayer);
  XrFrameEndInfo frame {XR_TYPE_FRAME_END_INFO};
  frame.layerCount = 1;
  frame.layers = &gameLayers;

  int64_t layerTicks {0};
  uint64_t allocations {0};
  for (int i = 0; i < WarmUpFrames + MeasuredFrames; ++i) {
    host.StampKeepAlive();
    host.PublishFrames();
    frame.displayTime = 1000 + i;
    const auto allocationsBefore = CountedAllocations();
    const auto start = Now();
    endFrame(session, &frame);
    const auto end = Now();
    if (i >= WarmUpFrames) {
      layerTicks += end - start;
      allocations += CountedAllocations() - allocationsBefore;
    }
  }

  layer.Lookup<PFN_xrDestroySession>(instance, "xrDestroySession")(session);
  layer.Lookup<PFN_xrDestroyInstance>(instance, "xrDestroyInstance")(instance);
  return {
    Seconds(layerTicks) * 1e6 / MeasuredFrames,
    static_cast<double>(allocations) / MeasuredFrames,
  };
}

}// namespace

int main() {
  if (SharedMemoryMapping::OpenExisting()) {
    std::fputs("A shared block exists already: stop the host first.\n", stderr);
    return 1;
  }
  std::puts("overlays  layer us/frame  layer us/overlay  allocations/frame");
  for (const size_t overlays: {0, 1, 4, 16}) {
    const auto [perFrame, allocations] = Measure(overlays);
    const auto perOverlay = overlays ? fmt::format("{:16.1f}", perFrame / overlays)
                                     : fmt::format("{:>16}", "-");
    std::puts(
      fmt::format("{:8}  {:14.1f}  {}  {:17.2f}", overlays, perFrame, perOverlay, allocations)
        .c_str());
  }
  // Instance and session set-up allocate: a zero here would mean that the
  // counters saw nothing.
  std::puts(fmt::format("allocations counted in all: {}", CountedAllocations()).c_str());
  return 0;
}
