/*
 * Checks that building an OpenXRNext from an instance and a getInstanceProcAddr looks up each
 * function of its table once, in table order, against that instance, and stores each result in its
 * field. FakeNextLayer records every lookup and instance, and returns FakeFunction(name), or
 * nothing for names in mMissingFunctions. SetUp resets it so that lookups from an earlier test are
 * not counted. Fields reads the table through the same function-list macro, so index i lines up
 * with LookupOrder[i].
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeNextLayer.h"
#include "OpenXRNext.h"

namespace {

// A non-null handle, so the recorded lookup instances can be told apart from XR_NULL_HANDLE.
const XrInstance Instance = reinterpret_cast<XrInstance>(0x1234);

// xrGetInstanceProcAddr is not in this list: the table stores the pointer it was given and does
// not look it up.
const std::vector<std::string> LookupOrder {
  "xrCreateSession",
  "xrDestroySession",
  "xrDestroyInstance",
  "xrEndFrame",
  "xrAcquireSwapchainImage",
  "xrCreateReferenceSpace",
  "xrCreateSwapchain",
  "xrDestroySpace",
  "xrDestroySwapchain",
  "xrEnumerateSwapchainFormats",
  "xrEnumerateSwapchainImages",
  "xrGetInstanceProperties",
  "xrGetSystemProperties",
  "xrLocateSpace",
  "xrReleaseSwapchainImage",
  "xrWaitSwapchainImage",
};

// The table's fields in lookup order.
std::vector<PFN_xrVoidFunction> Fields(const OpenXRNext& next) {
  return {
#define CORVANE_TEST_FIELD(name) reinterpret_cast<PFN_xrVoidFunction>(next.name),
    CORVANE_OPENXR_NEXT_FUNCTIONS(CORVANE_TEST_FIELD)
#undef CORVANE_TEST_FIELD
  };
}

class OpenXRNextTest : public testing::Test {
 protected:
  void SetUp() override {
    gFakeNextLayer.Reset();
  }
};

TEST_F(OpenXRNextTest, LooksUpEachFunctionOnceInTableOrder) {
  const OpenXRNext next {Instance, &FakeGetInstanceProcAddr};

  // Comparing with the whole list checks the order and also that no name is looked up twice or
  // skipped.
  EXPECT_EQ(gFakeNextLayer.mLookups, LookupOrder);
  EXPECT_EQ(gFakeNextLayer.mLookupInstances, std::vector<XrInstance>(LookupOrder.size(), Instance));
  EXPECT_EQ(next.xrGetInstanceProcAddr, &FakeGetInstanceProcAddr);
  const auto fields = Fields(next);
  for (size_t i = 0; i < LookupOrder.size(); ++i) {
    EXPECT_EQ(fields[i], FakeFunction(LookupOrder[i])) << LookupOrder[i];
  }

  XrSpace space {};
  const XrReferenceSpaceCreateInfo info {XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  // Calling through a field reaches the next layer; its call counter shows exactly one call.
  EXPECT_EQ(next.xrCreateReferenceSpace(XR_NULL_HANDLE, &info, &space), XR_SUCCESS);
  EXPECT_EQ(gFakeNextLayer.mCalls["xrCreateReferenceSpace"], 1);
}

// Names missing below are still looked up, in the same order. Only their fields are null, and the
// other fields are filled as usual.
TEST_F(OpenXRNextTest, MissingFunctionLeavesItsFieldNull) {
  gFakeNextLayer.mMissingFunctions = {"xrWaitSwapchainImage", "xrCreateSession"};

  const OpenXRNext next {Instance, &FakeGetInstanceProcAddr};

  EXPECT_EQ(gFakeNextLayer.mLookups, LookupOrder);
  EXPECT_EQ(next.xrWaitSwapchainImage, nullptr);
  const auto fields = Fields(next);
  for (size_t i = 0; i < LookupOrder.size(); ++i) {
    if (gFakeNextLayer.mMissingFunctions.contains(LookupOrder[i])) {
      EXPECT_EQ(fields[i], nullptr) << LookupOrder[i];
    } else {
      EXPECT_EQ(fields[i], FakeFunction(LookupOrder[i])) << LookupOrder[i];
    }
  }
}

}// namespace
