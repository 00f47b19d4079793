#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "SharedMemoryMapping.h"
#include "WaitUntil.h"

namespace {

constexpr HRESULT AlreadyExists = static_cast<HRESULT>(0x800700B7);
constexpr HRESULT NotFound = static_cast<HRESULT>(0x80070002);

int64_t Now() {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

bool IsAllZero(const IPC::SharedMemory& block) {
  const auto bytes = reinterpret_cast<const uint8_t*>(&block);
  return std::all_of(bytes, bytes + sizeof(block), [](auto b) { return b == 0; });
}

std::wstring SignalName(const char* what) {
  return L"corvane-test/" + std::to_wstring(GetCurrentProcessId()) + L"/"
    + std::wstring(what, what + std::strlen(what));
}

// Creates the block as owner, marks it, then stamps the keep-alive time every
// 100 ms until its parent sets the stop signal, and says when it has stamped
// for the last time.
CORVANE_TEST_CHILD(KeepBlockAlive) {
  auto mapping = SharedMemoryMapping::Create();
  if (!mapping) {
    return 2;
  }
  auto block = mapping->Get();
  block->mFeederProcessId = GetCurrentProcessId();
  block->mOverlayCount = 42;
  block->mKeepAliveTime = Now();
  TestSignal ready {args.at(0)};
  TestSignal stop {args.at(1)};
  TestSignal stopped {args.at(2)};
  ready.Set();
  while (!stop.Wait(100)) {
    block->mKeepAliveTime = Now();
  }
  stopped.Set();
  // Stays alive without stamping until killed.
  Sleep(INFINITE);
  return 0;
}

// Create's result (S_OK for a take-over) while the owner stamps, or nothing
// when the try does not count: on a loaded machine the owner may miss its
// stamps for over a second, and a take-over is then right. A try counts when
// the stamp seen before it was still under a second old once it returned. A
// take-over in a try that does not count is closed again: the block still
// names its owner, so the close zeroes nothing.
std::optional<HRESULT> CreateWhileStamped(const std::function<int64_t()>& stamp) {
  const auto before = stamp();
  const auto created = SharedMemoryMapping::Create();
  if (Now() - before >= PerformanceFrequency()) {
    return std::nullopt;
  }
  return created.error();
}

class SharedMemoryMappingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test starts without a block: no other mapping of this program
    // is open, and the cross-process children are gone.
    ASSERT_EQ(SharedMemoryMapping::OpenExisting().error(), NotFound);
  }
};

// The new block is zero but for the keep-alive stamp that claims it.
TEST_F(SharedMemoryMappingTest, CreateWithoutBlockGivesZeroedOwnedBlock) {
  const auto before = Now();
  auto mapping = SharedMemoryMapping::Create();
  ASSERT_TRUE(mapping) << std::hex << mapping.error();
  ASSERT_NE(mapping->Get(), nullptr);
  auto& block = *mapping->Get();
  EXPECT_GE(block.mKeepAliveTime, before);
  EXPECT_LE(block.mKeepAliveTime, Now());
  block.mKeepAliveTime = 0;
  EXPECT_TRUE(IsAllZero(block));
}

// A block is claimed when it is created or taken over: a second host that
// comes at once finds it taken, even before its owner stamps it again.
TEST_F(SharedMemoryMappingTest, CreateClaimsTheBlockAtOnce) {
  auto client = SharedMemoryMapping::Open(SharedMemoryMapping::Mode::OpenOrCreate);
  ASSERT_TRUE(client);
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner) << std::hex << owner.error();
  EXPECT_EQ(SharedMemoryMapping::Create().error(), AlreadyExists);

  client->Get()->mKeepAliveTime = Now() - 2 * PerformanceFrequency();
  auto next = SharedMemoryMapping::Create();
  ASSERT_TRUE(next) << std::hex << next.error();
  EXPECT_EQ(SharedMemoryMapping::Create().error(), AlreadyExists);
}

TEST_F(SharedMemoryMappingTest, OpenExistingWithoutBlockLeavesNoBlockBehind) {
  EXPECT_EQ(SharedMemoryMapping::OpenExisting().error(), NotFound);
  EXPECT_EQ(SharedMemoryMapping::OpenExisting().error(), NotFound);
}

TEST_F(SharedMemoryMappingTest, CreateFailsWhileOwnerStampsAndTakesOverOnceStale) {
  TestSignal ready {SignalName("ready")};
  TestSignal stop {SignalName("stop")};
  TestSignal stopped {SignalName("stopped")};
  ChildProcess owner {
    "KeepBlockAlive", {SignalName("ready"), SignalName("stop"), SignalName("stopped")}};
  ASSERT_TRUE(ready.Wait());

  // The owner's stamps, as a client sees them.
  auto client = SharedMemoryMapping::OpenExisting();
  ASSERT_TRUE(client);
  const auto stamp = [&] { return std::atomic_ref(client->Get()->mKeepAliveTime).load(); };
  const auto second = PerformanceFrequency();
  std::optional<HRESULT> created;
  const auto createWhileStamped = [&] {
    created = CreateWhileStamped(stamp);
    return created.has_value();
  };

  // Two tries, the second once the owner has stamped for over a second since
  // the first.
  const auto first = stamp();
  ASSERT_TRUE(WaitUntil(createWhileStamped));
  EXPECT_EQ(*created, AlreadyExists);
  ASSERT_TRUE(WaitUntil([&] { return stamp() - first > second; }));
  ASSERT_TRUE(WaitUntil(createWhileStamped));
  EXPECT_EQ(*created, AlreadyExists);

  // Once the last stamp is a second old, the block is taken over.
  stop.Set();
  ASSERT_TRUE(stopped.Wait());
  ASSERT_TRUE(WaitUntil([&] { return Now() - stamp() > second; }));
  auto mapping = SharedMemoryMapping::Create();
  ASSERT_TRUE(mapping) << std::hex << mapping.error();
  EXPECT_EQ(mapping->Get()->mOverlayCount, 42u);
  EXPECT_EQ(mapping->Get()->mFeederProcessId, owner.Id());

  // The new owner writes its own id, as the host's main process does.
  mapping->Get()->mFeederProcessId = GetCurrentProcessId();
  owner.Kill();
}

TEST_F(SharedMemoryMappingTest, CreateTakesOverBlockWithZeroKeepAliveAtOnce) {
  auto client = SharedMemoryMapping::Open(SharedMemoryMapping::Mode::OpenOrCreate);
  ASSERT_TRUE(client);
  client->Get()->mOverlayCount = 7;
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner) << std::hex << owner.error();
  EXPECT_EQ(owner->Get()->mOverlayCount, 7u);
}

// What the block holds after one of its mappings closes.
struct CloseCase {
  const char* mName;
  // The owner's mapping closes, else a client's.
  bool mOwnerCloses;
  // The block names another host as its owner: it was taken over.
  bool mTakenOver;
  // The closing zeroes every byte, else it changes nothing.
  bool mZeroes;
};

TEST_F(SharedMemoryMappingTest, CloseZeroesTheBlockOnlyForItsOwner) {
  const CloseCase cases[] {
    {"OwnerCloses", true, false, true},
    {"ClientCloses", false, false, false},
    {"OwnerOfATakenOverBlockCloses", true, true, false},
  };
  for (const auto& [name, ownerCloses, takenOver, zeroes]: cases) {
    SCOPED_TRACE(name);
    std::optional<SharedMemoryMapping> owner;
    std::optional<SharedMemoryMapping> client;
    {
      auto created = SharedMemoryMapping::Create();
      ASSERT_TRUE(created) << std::hex << created.error();
      owner.emplace(std::move(created).value());
      auto opened = SharedMemoryMapping::OpenExisting();
      ASSERT_TRUE(opened);
      client.emplace(std::move(opened).value());
    }
    auto block = client->Get();
    std::memset(static_cast<void*>(block), 0x5A, sizeof(*block));
    block->mFeederProcessId = GetCurrentProcessId() + (takenOver ? 4 : 0);
    IPC::SharedMemory before {};
    std::memcpy(&before, block, sizeof(before));

    (ownerCloses ? owner : client).reset();
    const auto& remaining = *(ownerCloses ? client : owner)->Get();
    if (zeroes) {
      EXPECT_TRUE(IsAllZero(remaining));
    } else {
      EXPECT_EQ(std::memcmp(&before, &remaining, sizeof(before)), 0);
    }
  }
}

TEST_F(SharedMemoryMappingTest, MovedFromMappingHoldsNothing) {
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner);
  SharedMemoryMapping moved {std::move(owner).value()};
  EXPECT_NE(moved.Get(), nullptr);
  EXPECT_EQ(owner->Get(), nullptr);
}

}// namespace
