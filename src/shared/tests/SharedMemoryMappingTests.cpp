#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "SharedMemoryMapping.h"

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
// 100 ms until its parent sets the stop signal.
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
  ready.Set();
  while (!stop.Wait(100)) {
    block->mKeepAliveTime = Now();
  }
  // Stays alive without stamping until killed.
  Sleep(INFINITE);
  return 0;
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
  ChildProcess owner {"KeepBlockAlive", {SignalName("ready"), SignalName("stop")}};
  ASSERT_TRUE(ready.Wait());

  // Two tries spread over more than one second of stamping.
  EXPECT_EQ(SharedMemoryMapping::Create().error(), AlreadyExists);
  Sleep(1200);
  EXPECT_EQ(SharedMemoryMapping::Create().error(), AlreadyExists);

  stop.Set();
  Sleep(1300);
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

TEST_F(SharedMemoryMappingTest, OwnerCloseZeroesEveryByteClientsSee) {
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner);
  auto block = owner->Get();
  std::memset(static_cast<void*>(block), 0xAB, sizeof(*block));
  block->mFeederProcessId = GetCurrentProcessId();

  auto client = SharedMemoryMapping::OpenExisting();
  ASSERT_TRUE(client);
  {
    auto closing = std::move(owner).value();
  }
  EXPECT_TRUE(IsAllZero(*client->Get()));
}

TEST_F(SharedMemoryMappingTest, ClientCloseChangesNothing) {
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner);
  owner->Get()->mOverlayCount = 9;
  {
    auto client = SharedMemoryMapping::OpenExisting();
    ASSERT_TRUE(client);
  }
  EXPECT_EQ(owner->Get()->mOverlayCount, 9u);
}

TEST_F(SharedMemoryMappingTest, OwnerWhoseBlockWasTakenOverChangesNothing) {
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner);
  auto client = SharedMemoryMapping::OpenExisting();
  ASSERT_TRUE(client);
  auto block = client->Get();
  std::memset(static_cast<void*>(block), 0x5A, sizeof(*block));
  // Another host's id: the block belongs to it now.
  block->mFeederProcessId = GetCurrentProcessId() + 4;
  IPC::SharedMemory before {};
  std::memcpy(&before, block, sizeof(before));
  {
    auto closing = std::move(owner).value();
  }
  EXPECT_EQ(std::memcmp(&before, block, sizeof(before)), 0);
}

TEST_F(SharedMemoryMappingTest, MovedFromMappingHoldsNothing) {
  auto owner = SharedMemoryMapping::Create();
  ASSERT_TRUE(owner);
  SharedMemoryMapping moved {std::move(owner).value()};
  EXPECT_NE(moved.Get(), nullptr);
  EXPECT_EQ(owner->Get(), nullptr);
}

}// namespace
