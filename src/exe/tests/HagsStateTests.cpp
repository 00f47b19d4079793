/*
 * Checks how HagsStateLine turns WDDM 2.9 and 2.7 capability words into one log line, and how
 * QueryHagsState reaches it. QueryHagsState opens the adapter by LUID, asks for the 2.9
 * capabilities, falls back to the 2.7 query only when that fails, and closes the adapter.
 * FakeKernel supplies the three kernel calls as plain functions and routes them through a static
 * pointer to the fake in use. Each fake records the LUID it opened, the query types it was asked
 * and the handles it closed. The last test calls the real gdi32 close once.
 */
#include <gmock/gmock.h>

#include <wil/result.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HagsState.h"

namespace {

constexpr NTSTATUS Success = 0;
constexpr NTSTATUS NotSupported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS InvalidParameter = static_cast<NTSTATUS>(0xC000000D);
// Non-negative, so it would pass an NT_SUCCESS check, yet OnlyStatusZeroIsAnAnswer expects it to
// be treated as a failed query.
constexpr NTSTATUS InformationalStatus = 0x40000000;

// Bit 2 selects enabled over disabled, bit 0 marks experimental, bit 1 marks stable, and both
// together mean always on. For example, 0xFFFFFFFA has low bits 010 and so reads as disabled
// (stable), just like 2.
TEST(HagsStateLineTest, Wddm29CapsEveryState) {
  const struct {
    uint32_t caps;
    const char* line;
  } cases[] = {
    {0, "    HAGS: not supported"},
    {1, "    HAGS: disabled (experimental)"},
    {2, "    HAGS: disabled (stable)"},
    {3, "    HAGS: always on"},
    {4, "    HAGS: not supported"},
    {5, "    HAGS: enabled (experimental)"},
    {6, "    HAGS: enabled (stable)"},
    {7, "    HAGS: always on"},
    // Other capability bits do not change the line.
    {0xFFFFFFF8, "    HAGS: not supported"},
    {0xFFFFFFFA, "    HAGS: disabled (stable)"},
    {0xFFFFFFFE, "    HAGS: enabled (stable)"},
  };
  for (const auto& c: cases) {
    EXPECT_EQ(HagsStateLine(c.caps, std::nullopt), c.line) << c.caps;
    // The WDDM 2.7 answer is not looked at once the WDDM 2.9 one is there.
    EXPECT_EQ(HagsStateLine(c.caps, 2u), c.line) << c.caps;
  }
}

// For the 2.7 word, bit 1 means enabled whatever else is set. Otherwise bit 2 means manually
// disabled, and otherwise bit 0 means off by default. So 5 reads as manually disabled and 3 as
// enabled.
TEST(HagsStateLineTest, Wddm27CapsEveryState) {
  const struct {
    std::optional<uint32_t> caps;
    const char* line;
  } cases[] = {
    {0, "   HAGS: unsupported"},
    {1, "    HAGS: disabled (supported but off-by-default)"},
    {2, "    HAGS: enabled"},
    {3, "    HAGS: enabled"},
    {4, "    HAGS: manually disabled"},
    {5, "    HAGS: manually disabled"},
    {6, "    HAGS: enabled"},
    {7, "    HAGS: enabled"},
    {0xFFFFFFF8, "   HAGS: unsupported"},
    {std::nullopt, "    HAGS: driver does not support WDDM 2.9 or 2.7 capabilities queries"},
  };
  for (const auto& c: cases) {
    // ~0u only labels the nullopt case in a failure message.
    EXPECT_EQ(HagsStateLine(std::nullopt, c.caps), c.line) << c.caps.value_or(~0u);
  }
}

// Kernel-mode adapter calls that answer as the test says and record what
// they were asked: Wine's gdi32 has no D3DKMTQueryAdapterInfo, and its
// D3DKMTOpenAdapterFromLuid never fails.
struct FakeKernel {
  NTSTATUS openStatus {Success};
  D3DKMT_HANDLE handle {0x40000321};
  std::optional<uint32_t> wddm29Caps;
  std::optional<uint32_t> wddm27Caps;
  NTSTATUS failedQueryStatus {NotSupported};
  bool queryThrows {false};
  NTSTATUS closeStatus {Success};

  LUID openedLuid {};
  std::vector<int> queries;
  std::vector<D3DKMT_HANDLE> closed;
  int opened {0};

  // The kernel calls are plain function pointers with no context argument, so QueryState must set
  // this before each query.
  static inline FakeKernel* sCurrent {};

  static NTSTATUS APIENTRY Open(D3DKMT_OPENADAPTERFROMLUID* args) {
    sCurrent->openedLuid = args->AdapterLuid;
    // The LUID is recorded even when the open fails. A failed open sets no handle and does not
    // count as opened.
    if (sCurrent->openStatus < 0) {
      return sCurrent->openStatus;
    }
    ++sCurrent->opened;
    args->hAdapter = sCurrent->handle;
    return sCurrent->openStatus;
  }

  static NTSTATUS APIENTRY Query(const D3DKMT_QUERYADAPTERINFO* args) {
    auto& fake = *sCurrent;
    fake.queries.push_back(args->Type);
    EXPECT_EQ(args->hAdapter, fake.handle);
    // These checks require the caller to pass a four-byte buffer zeroed before each query,
    // including the fallback query.
    EXPECT_EQ(args->PrivateDriverDataSize, 4u);
    auto* caps = static_cast<uint32_t*>(args->pPrivateDriverData);
    EXPECT_EQ(*caps, 0u);
    if (fake.queryThrows) {
      throw std::bad_alloc {};
    }
    // The 2.9 query type selects wddm29Caps and any other type selects wddm27Caps. An empty
    // optional makes that query fail with failedQueryStatus.
    const auto& answer = args->Type == KMTQAITYPE_WDDM_2_9_CAPS ? fake.wddm29Caps : fake.wddm27Caps;
    if (!answer) {
      // A failing driver may still have written something.
      *caps = 0xFFFFFFFF;
      return fake.failedQueryStatus;
    }
    *caps = *answer;
    return Success;
  }

  static NTSTATUS APIENTRY Close(const D3DKMT_CLOSEADAPTER* args) {
    sCurrent->closed.push_back(args->hAdapter);
    return sCurrent->closeStatus;
  }

  // The default LUID has a negative HighPart, so a sign slip in passing it through would show up
  // in the 2.9 test that checks both halves.
  std::string QueryState(LUID luid = {0x1234, -2}) {
    sCurrent = this;
    return QueryHagsState(luid, {&Open, &Query, &Close});
  }
};

TEST(QueryHagsStateTest, Wddm29AnswerSkipsTheWddm27Query) {
  FakeKernel fake {.wddm29Caps = 6, .wddm27Caps = 0};
  EXPECT_EQ(fake.QueryState({0x1234, -2}), "    HAGS: enabled (stable)");
  EXPECT_EQ(fake.openedLuid.LowPart, 0x1234u);
  EXPECT_EQ(fake.openedLuid.HighPart, -2);
  // Only one query was made, so a 2.9 answer stops the lookup before any fallback.
  EXPECT_THAT(fake.queries, testing::ElementsAre(75));
  EXPECT_THAT(fake.closed, testing::ElementsAre(fake.handle));
}

TEST(QueryHagsStateTest, FailedWddm29QueryFallsBackToWddm27) {
  FakeKernel fake {.wddm27Caps = 1};
  EXPECT_EQ(fake.QueryState(), "    HAGS: disabled (supported but off-by-default)");
  EXPECT_THAT(fake.queries, testing::ElementsAre(75, 70));
  EXPECT_THAT(fake.closed, testing::ElementsAre(fake.handle));
}

TEST(QueryHagsStateTest, OnlyStatusZeroIsAnAnswer) {
  FakeKernel fake {.failedQueryStatus = InformationalStatus};
  EXPECT_EQ(
    fake.QueryState(), "    HAGS: driver does not support WDDM 2.9 or 2.7 capabilities queries");
  EXPECT_THAT(fake.queries, testing::ElementsAre(75, 70));
  EXPECT_EQ(fake.closed.size(), 1u);
}

TEST(QueryHagsStateTest, FailedOpenThrowsWithStatusAndLine) {
  // The open's NTSTATUS reaches the caller as the matching HRESULT, and the failure info must
  // point into HagsState.cpp with a real line. No query or close follows a failed open.
  FakeKernel fake {.openStatus = InvalidParameter};
  try {
    fake.QueryState();
    FAIL() << "no exception";
  } catch (const wil::ResultException& e) {
    EXPECT_EQ(e.GetErrorCode(), E_INVALIDARG);
    EXPECT_GT(e.GetFailureInfo().uLineNumber, 0u);
    EXPECT_THAT(e.GetFailureInfo().pszFile, testing::EndsWith("HagsState.cpp"));
  }
  EXPECT_TRUE(fake.queries.empty());
  EXPECT_TRUE(fake.closed.empty());
}

TEST(QueryHagsStateTest, FailedCloseThrowsWithStatusAndLine) {
  // The query succeeds here, so only the close fails. It still throws, and the handle is recorded
  // as closed once.
  FakeKernel fake {.wddm29Caps = 3, .closeStatus = InvalidParameter};
  try {
    fake.QueryState();
    FAIL() << "no exception";
  } catch (const wil::ResultException& e) {
    EXPECT_EQ(e.GetErrorCode(), E_INVALIDARG);
    EXPECT_GT(e.GetFailureInfo().uLineNumber, 0u);
    EXPECT_THAT(e.GetFailureInfo().pszFile, testing::EndsWith("HagsState.cpp"));
  }
  EXPECT_THAT(fake.closed, testing::ElementsAre(fake.handle));
}

TEST(QueryHagsStateTest, ExceptionAfterOpenStillClosesTheAdapter) {
  // The exception escapes from inside the query, yet the adapter opened once is closed once.
  FakeKernel fake {.queryThrows = true};
  EXPECT_THROW(fake.QueryState(), std::bad_alloc);
  EXPECT_EQ(fake.opened, 1);
  EXPECT_THAT(fake.closed, testing::ElementsAre(fake.handle));
}

TEST(Gdi32D3DKMTFunctionsTest, ClosingAnAdapterThatIsNotOpenFails) {
  // The real gdi32 close must report a negative status for a handle that was never opened.
  const D3DKMT_CLOSEADAPTER close {.hAdapter = 0xDEAD};
  EXPECT_LT(Gdi32D3DKMTFunctions().CloseAdapter(&close), 0);
}

}// namespace
