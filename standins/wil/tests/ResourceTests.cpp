#include <gmock/gmock.h>

#include <memory>

#include <wil/resource.h>

namespace {

bool IsOpen(HANDLE handle) {
  DWORD flags {};
  return GetHandleInformation(handle, &flags) != FALSE;
}

// & is put(): it closes the held handle and lets a call write a new one
// that the owner then holds.
TEST(UniqueAnyTest, AddressOfClosesAndGivesOutStorage) {
  wil::unique_event event;
  event.create();
  const HANDLE first = event.get();

  HANDLE* storage = &event;
  EXPECT_FALSE(IsOpen(first));
  EXPECT_FALSE(event);
  EXPECT_EQ(*storage, nullptr);

  *storage = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_TRUE(event);
  EXPECT_TRUE(event.wait(0));
}

TEST(UniqueAnyTest, StdAddressOfKeepsTheHandle) {
  wil::unique_event event;
  event.create();
  const HANDLE held = event.get();
  wil::unique_event* owner = std::addressof(event);
  owner->SetEvent();
  EXPECT_TRUE(IsOpen(held));
  EXPECT_TRUE(event.wait(0));
}

TEST(ScopeExitTest, RunsOnceAtScopeExitOrReset) {
  int calls = 0;
  {
    const auto cleanup = wil::scope_exit([&] { ++calls; });
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(calls, 1);

  {
    auto cleanup = wil::scope_exit([&] { ++calls; });
    cleanup.reset();
    EXPECT_EQ(calls, 2);
  }
  EXPECT_EQ(calls, 2);

  {
    auto cleanup = wil::scope_exit([&] { ++calls; });
    cleanup.release();
  }
  EXPECT_EQ(calls, 2);
}

}// namespace
