/*
 * Checks LuidAsNumber and DescribeAdapter against hand-built DXGI adapter descriptions. The tests
 * pin the exact line text, spacing included, for hardware, software and zeroed adapters.
 */
#include <gmock/gmock.h>

#include <cwchar>

#include "DXResources.h"

namespace {

DXGI_ADAPTER_DESC1 Description(const wchar_t* text) {
  DXGI_ADAPTER_DESC1 desc {};
  // The description starts zeroed and at most 127 characters are copied, so the array's last
  // element stays a terminator.
  wcsncpy(desc.Description, text, std::size(desc.Description) - 1);
  return desc;
}

TEST(LuidAsNumberTest, HighPartInUpperBits) {
  EXPECT_EQ(LuidAsNumber({0, 0}), 0u);
  EXPECT_EQ(LuidAsNumber({0x3f0, 0}), 0x3f0u);
  EXPECT_EQ(LuidAsNumber({0x89abcdef, 0x01234567}), 0x0123456789abcdefu);
  // A negative high part is not sign-extended into the low part.
  EXPECT_EQ(LuidAsNumber({0x00000001, -1}), 0xffffffff00000001u);
  // A low part with its top bit set stays in the low 32 bits and is not sign-extended.
  EXPECT_EQ(LuidAsNumber({0xffffffff, 0}), 0x00000000ffffffffu);
}

struct AdapterCase {
  const char* mName;
  UINT mIndex;
  DXGI_ADAPTER_DESC1 mDescription;
  const wchar_t* mLine;
};

DXGI_ADAPTER_DESC1 Description(
  const wchar_t* text,
  UINT vendor,
  UINT device,
  LUID luid,
  SIZE_T dedicatedMemory,
  UINT flags) {
  auto desc = Description(text);
  desc.VendorId = vendor;
  desc.DeviceId = device;
  desc.AdapterLuid = luid;
  desc.DedicatedVideoMemory = dedicatedMemory;
  desc.Flags = flags;
  return desc;
}

TEST(DescribeAdapterTest, LinesOfAdapters) {
  // 24 GiB plus 12345 bytes is reported as 24576mb, with the spare bytes dropped. The LUID prints
  // its high part, then its low part padded to eight digits: 0x12 and 0000c3a1.
  const AdapterCase cases[] {
    {"HardwareEndsWithASpace",
     0,
     Description(
       L"NVIDIA GeForce RTX 4090", 0x10de, 0x2684, {0x0001d6f1, 0}, (SIZE_T {24} << 30) + 12345, 0),
     L"  GPU 0 (LUID 0x1d6f1): 10de:2684: 'NVIDIA GeForce RTX 4090' (24576mb) "},
    {"SoftwareHasTwoSpacesBeforeTheWord",
     2,
     Description(
       L"Microsoft Basic Render Driver", 0x1414, 0x8c, {0xc3a1, 0x12}, 0, DXGI_ADAPTER_FLAG_SOFTWARE),
     L"  GPU 2 (LUID 0x120000c3a1): 1414:008c: 'Microsoft Basic Render Driver' (0mb)  (software)"},
    {"OtherFlagsAndZeroedDescription",
     7,
     Description(L"", 0, 0, {0, 0}, 0, DXGI_ADAPTER_FLAG_REMOTE),
     L"  GPU 7 (LUID 0x0): 0000:0000: '' (0mb) "},
  };
  // Streaming the name tells which case failed.
  for (const auto& [name, index, description, line]: cases) {
    EXPECT_EQ(DescribeAdapter(index, description), line) << name;
  }
}

TEST(DescribeAdapterTest, DescriptionOutsideAsciiAndFullLength) {
  auto desc = Description(L"R\u00e4dchen \u65e5\u672c");
  EXPECT_THAT(DescribeAdapter(1, desc), testing::HasSubstr(L"'R\u00e4dchen \u65e5\u672c'"));
  // A description that fills the whole array without a terminator.
  for (auto& c: desc.Description) {
    c = L'x';
  }
  // Every element, the last included, is 'x'. All 128 characters must appear, and the closing
  // quote after them shows the text stops at the array's end.
  EXPECT_THAT(DescribeAdapter(1, desc), testing::HasSubstr(L"'" + std::wstring(128, L'x') + L"'"));
}

}// namespace
