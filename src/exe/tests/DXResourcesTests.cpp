/*
 * Tests DXResources and its adapter-description helpers against the GPUs of the machine running
 * them, with no fakes. Expected output is rebuilt independently: the adapters are enumerated
 * through DXGI in high-performance order and formatted the way the constructor's log lines should
 * read, then compared through LogCapture. The device tests check that the factory, adapter,
 * device, immediate context and DXGI device all lead back to the first adapter's LUID, that the
 * device is multithread-protected, and that its mutex is recursive. The HAGS line depends on
 * whether this system's gdi32 exports D3DKMTQueryAdapterInfo, which is checked at run time.
 */
#include <gmock/gmock.h>

#include <fmt/format.h>
#include <wil/result.h>

#include <mutex>
#include <regex>
#include <thread>

#include "D3D11TestSupport.h"
#include "DXResources.h"
#include "HagsState.h"
#include "LogCapture.h"
#include "TextConversion.h"

namespace {

using Microsoft::WRL::ComPtr;

// The index asked for is always the count found so far, so the loop ends at the first index DXGI
// does not answer with S_OK. ReleaseAndGetAddressOf drops the previous adapter before each call.
std::vector<DXGI_ADAPTER_DESC1> HighPerformanceAdapters() {
  ComPtr<IDXGIFactory6> factory;
  EXPECT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), S_OK);
  std::vector<DXGI_ADAPTER_DESC1> adapters;
  ComPtr<IDXGIAdapter4> adapter;
  while (factory->EnumAdapterByGpuPreference(
           static_cast<UINT>(adapters.size()),
           DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
           IID_PPV_ARGS(adapter.ReleaseAndGetAddressOf()))
         == S_OK) {
    DXGI_ADAPTER_DESC1 desc {};
    EXPECT_EQ(adapter->GetDesc1(&desc), S_OK);
    adapters.push_back(desc);
  }
  return adapters;
}

// What the constructor logs, written out from each adapter's description:
// the adapter's line, then its HAGS line. Wine's gdi32 answers no
// capability query.
std::vector<testing::Matcher<LogCapture::Line>> ExpectedReport() {
  const auto adapters = HighPerformanceAdapters();
  EXPECT_FALSE(adapters.empty());
  // Checked with GetProcAddress rather than assumed, so the expected HAGS line matches both kinds
  // of system.
  const bool canQuery
    = GetProcAddress(LoadLibraryW(L"gdi32.dll"), "D3DKMTQueryAdapterInfo") != nullptr;
  std::vector<testing::Matcher<LogCapture::Line>> lines;
  for (UINT index = 0; index < adapters.size(); ++index) {
    const auto& desc = adapters[index];
    // HighPart is cast to uint32_t before widening so a negative HighPart is not sign-extended;
    // for example, HighPart 1 and LowPart 0x2a give 0x10000002a.
    const auto luid = (static_cast<uint64_t>(static_cast<uint32_t>(desc.AdapterLuid.HighPart)) << 32)
      | desc.AdapterLuid.LowPart;
    // Memory is shown in whole MiB, truncated: 8589934592 bytes gives 8192mb. The software suffix
    // begins with its own space, so a hardware adapter's line ends in a trailing space.
    lines.push_back(LogCapture::Line {
      "Info",
      fmt::format(
        "\u2139\uFE0F   GPU {} (LUID 0x{:x}): {:04x}:{:04x}: '{}' ({}mb) {}",
        index,
        luid,
        desc.VendorId,
        desc.DeviceId,
        ToUtf8(desc.Description),
        desc.DedicatedVideoMemory / (1024 * 1024),
        (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ? " (software)" : "")});
    // The text of a real HAGS answer depends on the driver, so only its level and prefix are
    // matched.
    if (canQuery) {
      lines.push_back(testing::AllOf(
        testing::Field(&LogCapture::Line::level, "Info"),
        testing::Field(&LogCapture::Line::text, testing::StartsWith("\u2139\uFE0F     HAGS: "))));
    } else {
      lines.push_back(LogCapture::Line {
        "Info",
        "\u2139\uFE0F     HAGS: driver does not support WDDM 2.9 or 2.7 capabilities queries"});
    }
  }
  return lines;
}

TEST(DXResourcesTest, AdapterLinesOfThisMachine) {
  const auto adapters = HighPerformanceAdapters();
  ASSERT_FALSE(adapters.empty());
  // DescribeAdapter's text carries no emoji prefix; the logger adds that. Group 7 is optional and
  // matches only the software suffix.
  const std::regex line {
    R"(  GPU (\d+) \(LUID (0x[0-9a-f]+)\): ([0-9a-f]{4}):([0-9a-f]{4}): '([^']*)' \((\d+)mb\) ( \(software\))?)"};
  for (UINT index = 0; index < adapters.size(); ++index) {
    const auto& desc = adapters[index];
    const auto text = ToUtf8(DescribeAdapter(index, desc));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(std::stoul(match[1]), index);
    // Parsing the hex LUID back and comparing it with LuidAsNumber checks that both use the same
    // high-then-low packing.
    EXPECT_EQ(std::stoull(match[2], nullptr, 16), LuidAsNumber(desc.AdapterLuid));
    EXPECT_EQ(std::stoul(match[3], nullptr, 16), desc.VendorId);
    EXPECT_EQ(std::stoul(match[4], nullptr, 16), desc.DeviceId);
    EXPECT_EQ(match[5], ToUtf8(desc.Description));
    // Shifting right by 20 is the same truncating division by 1 MiB that ExpectedReport uses.
    EXPECT_EQ(std::stoull(match[6]), desc.DedicatedVideoMemory >> 20);
    EXPECT_EQ(match[7].matched, (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0);
  }
}

TEST(DXResourcesTest, HagsLineOfEveryAdapter) {
  // Wine's gdi32 opens and closes adapters but has no
  // D3DKMTQueryAdapterInfo, so neither capability query is answered there.
  const bool canQuery
    = GetProcAddress(LoadLibraryW(L"gdi32.dll"), "D3DKMTQueryAdapterInfo") != nullptr;
  for (const auto& desc: HighPerformanceAdapters()) {
    const auto line = QueryHagsState(desc.AdapterLuid);
    if (canQuery) {
      EXPECT_THAT(line, testing::HasSubstr("HAGS: "));
    } else {
      EXPECT_EQ(line, "    HAGS: driver does not support WDDM 2.9 or 2.7 capabilities queries");
    }
  }
}

TEST(DXResourcesTest, CompleteDeviceOnTheFirstAdapter) {
  LogCapture log;
  // ElementsAreArray fixes both the count and the order of lines, two per adapter.
  const DXResources resources;
  EXPECT_THAT(log.Lines(), testing::ElementsAreArray(ExpectedReport()));

  ASSERT_TRUE(resources.mFactory && resources.mAdapter && resources.mDevice);
  ASSERT_TRUE(resources.mContext && resources.mDXGIDevice && resources.mMutex);

  const auto firstAdapter = HighPerformanceAdapters().front();
  EXPECT_EQ(LuidAsNumber(resources.mAdapterLuid), LuidAsNumber(firstAdapter.AdapterLuid));
  DXGI_ADAPTER_DESC1 desc {};
  ASSERT_EQ(resources.mAdapter->GetDesc1(&desc), S_OK);
  EXPECT_EQ(LuidAsNumber(desc.AdapterLuid), LuidAsNumber(resources.mAdapterLuid));

  EXPECT_EQ(resources.mDevice->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);

  // The context is the device's immediate context, and the DXGI device is
  // the same device on the same adapter.
  ComPtr<ID3D11DeviceContext> immediate;
  resources.mDevice->GetImmediateContext(&immediate);
  // COM interfaces of one object may have different pointer values, so identity is compared
  // through IUnknown.
  ComPtr<IUnknown> immediateIdentity;
  ComPtr<IUnknown> contextIdentity;
  ASSERT_EQ(immediate.As(&immediateIdentity), S_OK);
  ASSERT_EQ(resources.mContext.As(&contextIdentity), S_OK);
  EXPECT_EQ(immediateIdentity, contextIdentity);
  ComPtr<IDXGIAdapter> dxgiAdapter;
  ASSERT_EQ(resources.mDXGIDevice->GetAdapter(&dxgiAdapter), S_OK);
  DXGI_ADAPTER_DESC dxgiDesc {};
  ASSERT_EQ(dxgiAdapter->GetDesc(&dxgiDesc), S_OK);
  EXPECT_EQ(LuidAsNumber(dxgiDesc.AdapterLuid), LuidAsNumber(resources.mAdapterLuid));

  ComPtr<ID3D10Multithread> multithread;
  ASSERT_EQ(resources.mDevice.As(&multithread), S_OK);
  EXPECT_TRUE(multithread->GetMultithreadProtected());
}

TEST(DXResourcesTest, LockIsRecursiveAndExcludesOtherThreads) {
  const DXResources resources;
  // The second lock on the same thread succeeds only because the mutex is recursive; a
  // non-recursive mutex would deadlock here.
  std::unique_lock outer {*resources.mMutex};
  std::unique_lock inner {*resources.mMutex};
  bool otherThreadGotIt = true;
  std::thread {[&] { otherThreadGotIt = resources.mMutex->try_lock(); }}.join();
  EXPECT_FALSE(otherThreadGotIt);
  inner.unlock();
  outer.unlock();
  // The other thread releases what it took, so the mutex is not left held when resources is
  // destroyed.
  std::thread {[&] {
    otherThreadGotIt = resources.mMutex->try_lock();
    if (otherThreadGotIt) {
      resources.mMutex->unlock();
    }
  }}.join();
  EXPECT_TRUE(otherThreadGotIt);
}

// The render path's use: draw into a BGRA texture, signal a fence with the
// frame number, and read the pixels back.
TEST(DXResourcesTest, RendersAndSignalsAFence) {
  const DXResources resources;
  // The lock is held across every device and context call, as the render path does.
  const std::lock_guard lock {*resources.mMutex};
  const auto& device = resources.mDevice;
  const auto& context = resources.mContext;

  const auto texture =
    CreateTestTexture(device.Get(), 4, 2, {.mBindFlags = D3D11_BIND_RENDER_TARGET});
  ComPtr<ID3D11RenderTargetView> view;
  ASSERT_EQ(device->CreateRenderTargetView(texture.Get(), nullptr, &view), S_OK);
  const float red[] = {1, 0, 0, 1};
  context->ClearRenderTargetView(view.Get(), red);

  ComPtr<ID3D11Fence> fence;
  ASSERT_EQ(device->CreateFence(0, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
  ASSERT_EQ(context->Signal(fence.Get(), 42), S_OK);

  // Red in B8G8R8A8 is stored as bytes 00 00 FF FF, which read as a little-endian uint32 give
  // 0xFFFF0000.
  EXPECT_EQ(ReadBack(context.Get(), texture.Get())[0], 0xFFFF0000u);
  EXPECT_EQ(fence->GetCompletedValue(), 42u);
}

}// namespace
