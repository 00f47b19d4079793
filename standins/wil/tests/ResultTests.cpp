#include <gmock/gmock.h>

#include <wil/result.h>

#include <cstdint>

namespace {

HRESULT ThrownFor(LONG status) {
  try {
    THROW_IF_NTSTATUS_FAILED(status);
  } catch (const wil::ResultException& e) {
    return e.GetErrorCode();
  }
  return S_OK;
}

// A failure status becomes the HRESULT of the Win32 error that Windows maps
// it to; STATUS_NO_MEMORY becomes the usual out-of-memory HRESULT.
TEST(NtStatusTest, FailureThrowsTheHResultOfItsWin32Error) {
  const struct {
    uint32_t status;
    uint32_t hr;
  } cases[] = {
    {0xC000000D, 0x80070057},// STATUS_INVALID_PARAMETER: E_INVALIDARG
    {0xC00000BB, 0x80070032},// STATUS_NOT_SUPPORTED: ERROR_NOT_SUPPORTED
    {0xC0000022, 0x80070005},// STATUS_ACCESS_DENIED: E_ACCESSDENIED
    {0xC0000017, 0x8007000E},// STATUS_NO_MEMORY: E_OUTOFMEMORY
    {0x80000005, 0x800700EA},// STATUS_BUFFER_OVERFLOW: ERROR_MORE_DATA
  };
  for (const auto& c: cases) {
    EXPECT_EQ(static_cast<uint32_t>(ThrownFor(static_cast<LONG>(c.status))), c.hr) << std::hex << c.status;
  }
}

TEST(NtStatusTest, StatusWithoutWin32ErrorKeepsItsNtFacility) {
  constexpr auto status = static_cast<LONG>(0xC0FE0001);
  EXPECT_EQ(ThrownFor(status), HRESULT_FROM_NT(status));
}

TEST(NtStatusTest, EverySuccessStatusIsSOk) {
  for (const uint32_t status: {0x00000000u, 0x00000103u, 0x40000000u, 0x7FFFFFFFu}) {
    EXPECT_EQ(wil::details::NtStatusToHr(static_cast<LONG>(status)), S_OK) << std::hex << status;
    EXPECT_EQ(ThrownFor(static_cast<LONG>(status)), S_OK) << std::hex << status;
  }
}

}// namespace
