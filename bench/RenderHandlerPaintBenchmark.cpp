// The render handler's cost per OnAcceleratedPaint once warm, for a
// 1024×768 and a 1920×1080 page: the CPU time of the whole call, the part of
// it spent inside the Direct3D 11.4 compatibility layer (and the Wine device
// under it), and the heap allocations per frame, again with the layer's
// share apart. Chromium's frames come from a pool of three shared textures
// of another device, as Chromium hands them over. Needs a display.
//
// The layer's share is measured by routing the handler's Direct3D calls
// (the open of Chromium's texture, the keyed mutex, the copy, the signal
// and the release of the opened texture) through timers in the interfaces'
// tables of functions.

#include <windows.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "AllocationCounting.h"
#include "CorvaneCefRenderHandler.h"
#include "D3D11VtableSlots.h"
#include "PageTestSupport.h"

namespace {

constexpr int WarmUpFrames = 30;
constexpr int MeasuredFrames = 300;
constexpr size_t ChromiumPoolSize = 3;

int64_t Now() {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Microseconds(int64_t ticks) {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Time and allocations spent inside the interposed methods.
int64_t gLayerTicks {0};
uint64_t gLayerAllocations {0};
// Interposed calls under way: the layer calls some of them itself.
int gLayerDepth {0};

// Adds what the outermost interposed call it lives through costs to the
// layer's share.
class LayerShare {
 public:
  LayerShare()
    : mOutermost(gLayerDepth++ == 0), mStart(Now()), mAllocations(CountedAllocations()) {
  }
  ~LayerShare() {
    --gLayerDepth;
    if (mOutermost) {
      gLayerTicks += Now() - mStart;
      gLayerAllocations += CountedAllocations() - mAllocations;
    }
  }

 private:
  bool mOutermost;
  int64_t mStart;
  uint64_t mAllocations;
};

// One method in a table of functions, replaced by a timed call of the
// original. `Id` tells methods of the same shape apart.
template <int Id, class Result, class... Args>
struct Interposed {
  using Function = Result(STDMETHODCALLTYPE*)(void*, Args...);
  static inline Function sOriginal {};

  static Result STDMETHODCALLTYPE Call(void* self, Args... args) {
    const LayerShare share;
    return sOriginal(self, args...);
  }

  // Replaces slot `slot` of the table of `object` (once for all objects
  // that share that table).
  static void Install(void* object, size_t slot) {
    auto table = *static_cast<void***>(object);
    if (table[slot] == reinterpret_cast<void*>(&Call)) {
      return;
    }
    DWORD protection {};
    VirtualProtect(&table[slot], sizeof(void*), PAGE_READWRITE, &protection);
    sOriginal = reinterpret_cast<Function>(table[slot]);
    table[slot] = reinterpret_cast<void*>(&Call);
    VirtualProtect(&table[slot], sizeof(void*), protection, &protection);
  }
};

using OpenSharedResource1 = Interposed<0, HRESULT, HANDLE, REFIID, void**>;
using CopySubresourceRegion = Interposed<
  1,
  void,
  ID3D11Resource*,
  UINT,
  UINT,
  UINT,
  UINT,
  ID3D11Resource*,
  UINT,
  const D3D11_BOX*>;
using Signal = Interposed<2, HRESULT, ID3D11Fence*, UINT64>;
using QueryInterface = Interposed<3, HRESULT, REFIID, void**>;
using Release = Interposed<4, ULONG>;
using AcquireSync = Interposed<5, HRESULT, UINT64, DWORD>;
using ReleaseSync = Interposed<6, HRESULT, UINT64>;
using ReleaseKeyedMutex = Interposed<7, ULONG>;

// Routes the device's, the context's and Chromium's opened textures'
// methods that a frame calls through the timers.
void InterposeFrameCalls(DXResources& dx, const ChromiumFrames::Frame& sample) {
  OpenSharedResource1::Install(dx.mDevice.Get(), kOpenSharedResource1Slot);
  CopySubresourceRegion::Install(dx.mContext.Get(), kCopySubresourceRegionSlot);
  Signal::Install(dx.mContext.Get(), kSignalSlot);

  Microsoft::WRL::ComPtr<ID3D11Texture2D> opened;
  if (FAILED(dx.mDevice->OpenSharedResource1(
        sample.mInfo.shared_texture_handle, IID_PPV_ARGS(&opened)))) {
    throw std::runtime_error("Cannot open a frame's texture");
  }
  Microsoft::WRL::ComPtr<IDXGIKeyedMutex> keyedMutex;
  if (FAILED(opened.As(&keyedMutex))) {
    throw std::runtime_error("A frame's texture has no keyed mutex");
  }
  QueryInterface::Install(opened.Get(), kQueryInterfaceSlot);
  Release::Install(opened.Get(), kReleaseSlot);
  AcquireSync::Install(keyedMutex.Get(), kAcquireSyncSlot);
  ReleaseSync::Install(keyedMutex.Get(), kReleaseSyncSlot);
  ReleaseKeyedMutex::Install(keyedMutex.Get(), kReleaseSlot);
}

struct Result {
  double mMicroseconds;
  double mLayerMicroseconds;
  double mAllocations;
  double mLayerAllocations;
};

Result Measure(uint32_t width, uint32_t height) {
  PageEnvironment page;
  const ChromiumFrames chromium;
  std::vector<ChromiumFrames::Frame> pool;
  for (size_t i = 0; i < ChromiumPoolSize; ++i) {
    pool.push_back(chromium.Make(width, height, FrameTexel(i)));
  }
  InterposeFrameCalls(page.mDXResources, pool[0]);
  const CefRefPtr<CorvaneCefRenderHandler> handler {new CorvaneCefRenderHandler(
    &page.mDXResources, &page.mTopLevel, &page.mOverlay, page.mMutex, &page.Slot(), nullptr)};
  const CefRefPtr<CefBrowser> browser;
  const CefRenderHandler::RectList dirty;

  int64_t ticks {0};
  uint64_t allocations {0};
  for (int i = 0; i < WarmUpFrames + MeasuredFrames; ++i) {
    if (i == WarmUpFrames) {
      gLayerTicks = 0;
      gLayerAllocations = 0;
    }
    const auto& info = pool[static_cast<size_t>(i) % ChromiumPoolSize].mInfo;
    const auto allocationsBefore = CountedAllocations();
    const auto start = Now();
    handler->OnAcceleratedPaint(browser, PET_VIEW, dirty, info);
    const auto end = Now();
    if (i >= WarmUpFrames) {
      ticks += end - start;
      allocations += CountedAllocations() - allocationsBefore;
    }
  }
  if (page.Slot().mFrameCount != WarmUpFrames + MeasuredFrames) {
    throw std::runtime_error("Frames were dropped");
  }
  return {
    Microseconds(ticks) / MeasuredFrames,
    Microseconds(gLayerTicks) / MeasuredFrames,
    static_cast<double>(allocations) / MeasuredFrames,
    static_cast<double>(gLayerAllocations) / MeasuredFrames,
  };
}

}// namespace

int main() {
  CountAllocationsOf(GetModuleHandleW(nullptr));
  std::puts(
    "page        us/frame  in layer  handler only  allocations/frame  in layer  handler only");
  for (const auto& [width, height]: {std::pair {1024u, 768u}, std::pair {1920u, 1080u}}) {
    const auto r = Measure(width, height);
    std::puts(fmt::format(
                "{:>4}x{:<4}  {:8.1f}  {:8.1f}  {:12.1f}  {:17.2f}  {:8.2f}  {:12.2f}",
                width,
                height,
                r.mMicroseconds,
                r.mLayerMicroseconds,
                r.mMicroseconds - r.mLayerMicroseconds,
                r.mAllocations,
                r.mLayerAllocations,
                r.mAllocations - r.mLayerAllocations)
                .c_str());
  }
  // Setting up devices allocates: a zero here would mean that the counters
  // saw nothing.
  std::puts(fmt::format("allocations counted in all: {}", CountedAllocations()).c_str());
  return 0;
}
