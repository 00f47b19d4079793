/*
 * Reads back the test executable's own version resource and the activation context that Windows
 * built from its manifest, and checks them against fixed expectations. OwnVersionInfo loads the
 * whole version block once per test, and QueryValue picks single entries out of it.
 * QueryProcessActivationContext feeds the run-level, assembly-identity and compatibility checks,
 * with caller-sized structs that leave room for the strings the answer points to.
 */
#include <gmock/gmock.h>
#include <windows.h>

#include <iterator>
#include <string>
#include <vector>

// This test program carries the host program's application manifest and
// version resource, so what Windows makes of them is read back here.

namespace {

// A null module names the running executable. Failures are only recorded here, so a query on the
// returned buffer yields null and the caller's ASSERT_NE ends the test.
std::vector<std::byte> OwnVersionInfo() {
  wchar_t path[MAX_PATH] {};
  EXPECT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  EXPECT_NE(size, 0u) << GetLastError();
  std::vector<std::byte> info(size);
  EXPECT_TRUE(GetFileVersionInfoW(path, 0, size, info.data())) << GetLastError();
  return info;
}

// The result points into `info`, so it is valid only while that vector lives unchanged. `length`
// gets VerQueryValueW's size: bytes for binary blocks, characters for strings.
template <class T>
const T* QueryValue(std::vector<std::byte>& info, const std::wstring& block, UINT* length = nullptr) {
  void* value = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(info.data(), block.c_str(), &value, &size)) {
    return nullptr;
  }
  if (length) {
    *length = size;
  }
  return static_cast<const T*>(value);
}

TEST(HostResourcesTest, FixedVersionIs3_0_12_0) {
  auto info = OwnVersionInfo();
  const auto fixed = QueryValue<VS_FIXEDFILEINFO>(info, L"\\");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // MAKELONG(low, high): the high word holds major 3 and the low word minor 0; with build 12 and
  // revision 0 in the LS word, this gives 3.0.12.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 3));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 12));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 3));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 12));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // Only flags that the mask declares valid are counted.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
}

TEST(HostResourcesTest, OneTranslationUsEnglishUnicode) {
  auto info = OwnVersionInfo();
  UINT length = 0;
  const auto translation = QueryValue<WORD>(info, L"\\VarFileInfo\\Translation", &length);
  ASSERT_NE(translation, nullptr);
  // Exactly one language and code page pair: two WORDs, 4 bytes.
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // 1200 is the UTF-16 code page; together with 0x0409 it forms the "040904b0" key that the string
  // lookups below use.
  EXPECT_EQ(translation[1], 1200);
}

TEST(HostResourcesTest, VersionStrings) {
  auto info = OwnVersionInfo();
  const std::pair<const wchar_t*, const wchar_t*> expected[] {
    {L"FileVersion", L"v3.0.12"},
    {L"ProductVersion", L"v3.0.12"},
    {L"FileDescription", L"corvane_vr"},
    {L"OriginalFilename", L"corvane_vr.exe"},
    {L"ProductName", L"CorVane-VR"},
  };
  for (const auto& [name, value]: expected) {
    const auto text = QueryValue<wchar_t>(info, std::wstring {L"\\StringFileInfo\\040904b0\\"} + name);
    ASSERT_NE(text, nullptr) << testing::PrintToString(std::wstring {name});
    EXPECT_EQ(std::wstring {text}, value);
  }
}

TEST(HostResourcesTest, ActiveCodePageIsUtf8) {
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  // What the C runtime does with narrow paths follows from it.
  const wchar_t wide[] = L"\u00e9\u2705";
  char narrow[16] {};
  // With UTF-8 as the ANSI code page, é becomes C3 A9 and ✅ becomes E2 9C 85. That is 5 bytes plus
  // the terminator, well within 16.
  ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr), 0);
  EXPECT_STREQ(narrow, "\xc3\xa9\xe2\x9c\x85");
}

// Fills `info` from the process's default activation context, which the
// manifest made; pointers in it point into `info` itself.
template <class T>
bool QueryProcessActivationContext(ACTIVATION_CONTEXT_INFO_CLASS infoClass, T& info, DWORD index = 0) {
  // Index 0 passes no subinstance, which the whole-context queries need. Assembly queries pass a
  // 1-based index: 1 is this program's own manifest and 2 its first dependency.
  return QueryActCtxW(0, nullptr, index ? &index : nullptr, infoClass, &info, sizeof(info), nullptr)
    != FALSE;
}

TEST(HostResourcesTest, RunsAsInvokerWithoutUiAccess) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel {};
  ASSERT_TRUE(QueryProcessActivationContext(RunlevelInformationInActivationContext, runLevel))
    << GetLastError();
  EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(runLevel.UiAccess, 0u);
}

std::wstring AssemblyIdentity(DWORD index) {
  struct {
    ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION mInfo;
    // Room for the strings that the information points to.
    wchar_t mStrings[1024];
  } assembly {};
  if (!QueryProcessActivationContext(AssemblyDetailedInformationInActivationContext, assembly, index)) {
    ADD_FAILURE() << GetLastError();
    return {};
  }
  // The length is in bytes, so it is divided by sizeof(wchar_t) to get characters. The string is
  // built from that length, not from a terminator.
  return {
    assembly.mInfo.lpAssemblyEncodedAssemblyIdentity,
    assembly.mInfo.ulEncodedAssemblyIdentityLength / sizeof(wchar_t)};
}

TEST(HostResourcesTest, AssemblyIdentity) {
  EXPECT_EQ(AssemblyIdentity(1), L"corvane-vr,type=\"win32\",version=\"3.0.12.0\"");
}

TEST(HostResourcesTest, DependsOnCommonControls6) {
  const auto identity = AssemblyIdentity(2);
  EXPECT_THAT(identity, testing::StartsWith(L"Microsoft.Windows.Common-Controls,"));
  EXPECT_THAT(identity, testing::HasSubstr(L"version=\"6.0."));
}

// Windows 10's SDK layout; MinGW's declaration lacks the last field.
struct CompatibilityElement {
  GUID mId;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE mType;
  ULONGLONG mMaxVersionTested;
};
// Elements of this type carry mMaxVersionTested; OS elements carry only mId.
constexpr auto MaxVersionTestedElement = static_cast<ACTCTX_COMPATIBILITY_ELEMENT_TYPE>(3);

TEST(HostResourcesTest, SupportedOperatingSystemsVistaTo10) {
  struct {
    DWORD mCount;
    CompatibilityElement mElements[16];
  } compatibility {};
  ASSERT_TRUE(QueryProcessActivationContext(CompatibilityInformationInActivationContext, compatibility))
    << GetLastError();
  // The count comes from Windows, so it is checked before the loop indexes the fixed array.
  ASSERT_LE(compatibility.mCount, std::size(compatibility.mElements));

  std::vector<GUID> systems;
  std::vector<ULONGLONG> maxVersionsTested;
  for (DWORD i = 0; i < compatibility.mCount; ++i) {
    const auto& element = compatibility.mElements[i];
    if (element.mType == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) {
      systems.push_back(element.mId);
    } else if (element.mType == MaxVersionTestedElement) {
      maxVersionsTested.push_back(element.mMaxVersionTested);
    }
  }
  const GUID vista {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}};
  const GUID windows7 {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};
  const GUID windows8 {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}};
  const GUID windows81 {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}};
  const GUID windows10 {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  // The order of the entries in the compatibility section is not checked, only which systems are
  // listed.
  EXPECT_THAT(systems, testing::UnorderedElementsAre(vista, windows7, windows8, windows81, windows10));
  // 10.0.18362.0, 16 bits per part.
  EXPECT_THAT(maxVersionsTested, testing::ElementsAre(0x000A'0000'47BA'0000ull));
}

}// namespace
