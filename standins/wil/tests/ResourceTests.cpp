#include <gmock/gmock.h>

#include <memory>
#include <thread>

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

// Whether another thread could take the mutex now.
bool IsFree(HANDLE mutex) {
  DWORD result {};
  std::thread {[&] {
    result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0) {
      ReleaseMutex(mutex);
    }
  }}.join();
  return result == WAIT_OBJECT_0;
}

TEST(MutexReleaseScopeExitTest, ReleasesTheOwnedMutexUnlessReleasedFirst) {
  wil::unique_mutex mutex;
  mutex.create();
  {
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    const auto ownership = wil::ReleaseMutex_scope_exit(mutex.get());
    EXPECT_FALSE(IsFree(mutex.get()));
  }
  EXPECT_TRUE(IsFree(mutex.get()));

  ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  {
    wil::mutex_release_scope_exit ownership {mutex.get()};
    EXPECT_EQ(ownership.release(), mutex.get());
  }
  EXPECT_FALSE(IsFree(mutex.get()));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

}// namespace
