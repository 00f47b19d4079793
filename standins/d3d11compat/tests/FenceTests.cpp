#include <gmock/gmock.h>

#include <wil/resource.h>

#include <string>

#include "ChildProcess.h"
#include "HandleDuplication.h"
#include "TestTextures.h"

namespace {

// Signals a fence of its parent's. Arguments: parent id, fence handle
// value in the parent, value.
CORVANE_TEST_CHILD(SignalFence) {
  wil::unique_handle parent {
    OpenProcess(PROCESS_DUP_HANDLE, FALSE, std::stoul(args.at(0)))};
  if (!parent) {
    return 2;
  }
  const auto fenceHandle = DuplicateHandleFrom(parent.get(), std::stoull(args.at(1)), 0);
  if (!fenceHandle) {
    return 2;
  }
  auto device = CreateCompatDevice();
  ComPtr<ID3D11Fence> fence;
  if (
    !device.mContext
    || FAILED(device.mDevice->OpenSharedFence(
      fenceHandle.get(), IID_PPV_ARGS(&fence)))) {
    return 3;
  }
  return SUCCEEDED(
           device.mContext->Signal(fence.Get(), std::stoull(args.at(2))))
    ? 0
    : 4;
}

class FenceTest : public testing::Test {
 protected:
  void SetUp() override {
    mCreator = CreateCompatDevice();
    mOpener = CreateCompatDevice();
    ASSERT_TRUE(mCreator.mContext);
    ASSERT_TRUE(mOpener.mContext);
    ASSERT_EQ(
      mCreator.mDevice->CreateFence(
        3, D3D11_FENCE_FLAG_SHARED, IID_PPV_ARGS(&mFence)),
      S_OK);
    mHandle.reset(CreateSharedHandle(mFence.Get()));
    ASSERT_EQ(
      mOpener.mDevice->OpenSharedFence(mHandle.get(), IID_PPV_ARGS(&mOpened)),
      S_OK);
  }

  CompatDevice mCreator;
  CompatDevice mOpener;
  ComPtr<ID3D11Fence> mFence;
  wil::unique_handle mHandle;
  ComPtr<ID3D11Fence> mOpened;
};

TEST_F(FenceTest, CompletedValueFollowsTheSignalsOfEveryDevice) {
  EXPECT_EQ(mFence->GetCompletedValue(), 3u);
  EXPECT_EQ(mOpened->GetCompletedValue(), 3u);
  ASSERT_EQ(mCreator.mContext->Signal(mFence.Get(), 5), S_OK);
  EXPECT_EQ(mOpened->GetCompletedValue(), 5u);
  ASSERT_EQ(mOpener.mContext->Signal(mOpened.Get(), 9), S_OK);
  EXPECT_EQ(mFence->GetCompletedValue(), 9u);
}

TEST_F(FenceTest, SetEventOnCompletionFiresOnceTheValueIsReached) {
  wil::unique_event reached;
  reached.create();
  ASSERT_EQ(mOpened->SetEventOnCompletion(3, reached.get()), S_OK);
  EXPECT_TRUE(reached.wait(0));

  wil::unique_event later;
  later.create();
  ASSERT_EQ(mOpened->SetEventOnCompletion(6, later.get()), S_OK);
  // Set by the same wake-up that would set the later one.
  wil::unique_event reachedFive;
  reachedFive.create();
  ASSERT_EQ(mOpened->SetEventOnCompletion(5, reachedFive.get()), S_OK);
  ASSERT_EQ(mCreator.mContext->Signal(mFence.Get(), 5), S_OK);
  EXPECT_TRUE(reachedFive.wait(60'000));
  EXPECT_FALSE(later.wait(0));
  ASSERT_EQ(mCreator.mContext->Signal(mFence.Get(), 6), S_OK);
  EXPECT_TRUE(later.wait(60'000));
}

TEST_F(FenceTest, SetEventOnCompletionFiresForASignalFromAnotherProcess) {
  wil::unique_event reached;
  reached.create();
  ASSERT_EQ(mFence->SetEventOnCompletion(4, reached.get()), S_OK);
  ChildProcess signaller {
    "SignalFence",
    {std::to_wstring(GetCurrentProcessId()),
     std::to_wstring(reinterpret_cast<uintptr_t>(mHandle.get())),
     L"4"}};
  EXPECT_EQ(signaller.Wait(), 0u);
  EXPECT_TRUE(reached.wait(60'000));
  EXPECT_EQ(mFence->GetCompletedValue(), 4u);
}

TEST(FenceRulesTest, UnsharedFenceWorksOnItsDeviceButHasNoSharedHandle) {
  auto device = CreateCompatDevice();
  ASSERT_TRUE(device.mContext);
  ComPtr<ID3D11Fence> fence;
  ASSERT_EQ(
    device.mDevice->CreateFence(0, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)),
    S_OK);
  HANDLE handle {};
  EXPECT_EQ(
    fence->CreateSharedHandle(nullptr, GENERIC_ALL, nullptr, &handle),
    E_INVALIDARG);
  ASSERT_EQ(device.mContext->Signal(fence.Get(), 1), S_OK);
  EXPECT_EQ(device.mContext->Wait(fence.Get(), 1), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 1u);

  // Only the immediate context signals and waits.
  ComPtr<ID3D11DeviceContext3> deferred;
  ASSERT_EQ(device.mDevice->CreateDeferredContext3(0, &deferred), S_OK);
  ComPtr<ID3D11DeviceContext4> deferred4;
  ASSERT_EQ(deferred.As(&deferred4), S_OK);
  EXPECT_EQ(deferred4->Signal(fence.Get(), 2), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(deferred4->Wait(fence.Get(), 1), DXGI_ERROR_INVALID_CALL);
}

}// namespace
