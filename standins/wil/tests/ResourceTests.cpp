#include <gmock/gmock.h>

#include <concepts>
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

TEST(MutexReleaseScopeExitTest, ReleasesTheOwnedMutexOnceAtScopeExitOrReset) {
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
    ownership.reset();
    EXPECT_FALSE(ownership);
    EXPECT_TRUE(IsFree(mutex.get()));
    // Taken again, it stays taken when the owner leaves scope.
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  EXPECT_FALSE(IsFree(mutex.get()));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

// As in the real library, the owner of a mutex to release gives out neither
// the mutex nor its storage, while a handle's owner gives out both.
template <class Owner>
concept GivesValue
  = requires(Owner& owner) { owner.get(); } || requires(Owner& owner) { owner.release(); };
template <class Owner>
concept GivesStorage = requires(Owner& owner) { owner.put(); }
  || requires(Owner& owner) { owner.addressof(); }
  || requires(Owner& owner) { &owner; };

static_assert(requires(wil::unique_handle& owner) {
  { owner.get() } -> std::same_as<HANDLE>;
  { owner.release() } -> std::same_as<HANDLE>;
  { owner.put() } -> std::same_as<HANDLE*>;
  { &owner } -> std::same_as<HANDLE*>;
});
static_assert(!GivesValue<wil::mutex_release_scope_exit>);
static_assert(!GivesStorage<wil::mutex_release_scope_exit>);
static_assert(requires(wil::mutex_release_scope_exit& owner) {
  owner.reset();
  static_cast<bool>(owner);
  owner.swap(owner);
});

}// namespace
