#include <gmock/gmock.h>

#include <wil/result.h>

#include <regex>

#include "DXResources.h"
#include "HagsState.h"
#include "LogCapture.h"
#include "TextConversion.h"

namespace {

using Microsoft::WRL::ComPtr;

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

// What the constructor logs: each adapter's line, then its HAGS line.
std::vector<LogCapture::Line> ExpectedReport() {
  const auto adapters = HighPerformanceAdapters();
  EXPECT_FALSE(adapters.empty());
  std::vector<LogCapture::Line> lines;
  for (UINT index = 0; index < adapters.size(); ++index) {
    lines.push_back({"Info", "\u2139\uFE0F " + ToUtf8(DescribeAdapter(index, adapters[index]))});
    lines.push_back({"Info", "\u2139\uFE0F " + QueryHagsState(adapters[index].AdapterLuid)});
  }
  return lines;
}

TEST(DXResourcesTest, AdapterLinesOfThisMachine) {
  const auto adapters = HighPerformanceAdapters();
  ASSERT_FALSE(adapters.empty());
  const std::regex line {
    R"(  GPU (\d+) \(LUID (0x[0-9a-f]+)\): ([0-9a-f]{4}):([0-9a-f]{4}): '([^']*)' \((\d+)mb\) ( \(software\))?)"};
  for (UINT index = 0; index < adapters.size(); ++index) {
    const auto& desc = adapters[index];
    const auto text = ToUtf8(DescribeAdapter(index, desc));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(std::stoul(match[1]), index);
    EXPECT_EQ(std::stoull(match[2], nullptr, 16), LuidAsNumber(desc.AdapterLuid));
    EXPECT_EQ(std::stoul(match[3], nullptr, 16), desc.VendorId);
    EXPECT_EQ(std::stoul(match[4], nullptr, 16), desc.DeviceId);
    EXPECT_EQ(match[5], ToUtf8(desc.Description));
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

TEST(DXResourcesTest, DeviceWithoutDevice5InterfaceThrowsWithLine) {
  // Wine's Direct3D 11 devices stop at ID3D11Device2.
  const auto adapters = HighPerformanceAdapters();
  ComPtr<ID3D11Device> device;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
  ASSERT_EQ(
    D3D11CreateDevice(
      nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device, nullptr, nullptr),
    S_OK);
  ComPtr<ID3D11Device5> device5;
  if (device.As(&device5) == S_OK) {
    GTEST_SKIP() << "this Direct3D runtime has ID3D11Device5";
  }
  LogCapture log;
  try {
    DXResources resources;
    FAIL() << "no exception";
  } catch (const wil::ResultException& e) {
    // The adapters were reported before the device was created.
    EXPECT_EQ(log.Lines(), ExpectedReport());
    EXPECT_EQ(e.GetErrorCode(), E_NOINTERFACE);
    EXPECT_GT(e.GetFailureInfo().uLineNumber, 0u);
    EXPECT_THAT(e.GetFailureInfo().pszFile, testing::EndsWith("DXResources.cpp"));
  }
}

}// namespace
