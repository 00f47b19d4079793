#include <gmock/gmock.h>

#include <cwchar>

#include "DXResources.h"

namespace {

DXGI_ADAPTER_DESC1 Description(const wchar_t* text) {
  DXGI_ADAPTER_DESC1 desc {};
  wcsncpy(desc.Description, text, std::size(desc.Description) - 1);
  return desc;
}

TEST(LuidAsNumberTest, HighPartInUpperBits) {
  EXPECT_EQ(LuidAsNumber({0, 0}), 0u);
  EXPECT_EQ(LuidAsNumber({0x3f0, 0}), 0x3f0u);
  EXPECT_EQ(LuidAsNumber({0x89abcdef, 0x01234567}), 0x0123456789abcdefu);
  // A negative high part is not sign-extended into the low part.
  EXPECT_EQ(LuidAsNumber({0x00000001, -1}), 0xffffffff00000001u);
  EXPECT_EQ(LuidAsNumber({0xffffffff, 0}), 0x00000000ffffffffu);
}

TEST(DescribeAdapterTest, HardwareAdapterLineEndsWithSpace) {
  auto desc = Description(L"NVIDIA GeForce RTX 4090");
  desc.VendorId = 0x10de;
  desc.DeviceId = 0x2684;
  desc.AdapterLuid = {0x0001d6f1, 0};
  desc.DedicatedVideoMemory = (SIZE_T {24} << 30) + 12345;
  EXPECT_EQ(
    DescribeAdapter(0, desc),
    L"  GPU 0 (LUID 0x1d6f1): 10de:2684: 'NVIDIA GeForce RTX 4090' (24576mb) ");
}

TEST(DescribeAdapterTest, SoftwareAdapterHasTwoSpacesBeforeTheWord) {
  auto desc = Description(L"Microsoft Basic Render Driver");
  desc.VendorId = 0x1414;
  desc.DeviceId = 0x8c;
  desc.AdapterLuid = {0xc3a1, 0x12};
  desc.Flags = DXGI_ADAPTER_FLAG_SOFTWARE;
  EXPECT_EQ(
    DescribeAdapter(2, desc),
    L"  GPU 2 (LUID 0x120000c3a1): 1414:008c: 'Microsoft Basic Render Driver' (0mb)  (software)");
}

TEST(DescribeAdapterTest, OtherFlagsAndZeroedDescription) {
  DXGI_ADAPTER_DESC1 desc {};
  desc.Flags = DXGI_ADAPTER_FLAG_REMOTE;
  EXPECT_EQ(DescribeAdapter(7, desc), L"  GPU 7 (LUID 0x0): 0000:0000: '' (0mb) ");
}

TEST(DescribeAdapterTest, DescriptionOutsideAsciiAndFullLength) {
  auto desc = Description(L"R\u00e4dchen \u65e5\u672c");
  EXPECT_THAT(DescribeAdapter(1, desc), testing::HasSubstr(L"'R\u00e4dchen \u65e5\u672c'"));
  // A description that fills the whole array without a terminator.
  for (auto& c: desc.Description) {
    c = L'x';
  }
  EXPECT_THAT(DescribeAdapter(1, desc), testing::HasSubstr(L"'" + std::wstring(128, L'x') + L"'"));
}

}// namespace
