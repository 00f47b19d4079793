#include <gmock/gmock.h>

#include "ChildProcess.h"
#include "StopEvent.h"

namespace {

constexpr HRESULT AlreadyExists = static_cast<HRESULT>(0x800700B7);
constexpr HRESULT NotFound = static_cast<HRESULT>(0x80070002);

CORVANE_TEST_CHILD(SignalStop) {
  return static_cast<int>(SignalStopEvent());
}

TEST(StopEventTest, SignalWithoutListenerFailsNotFound) {
  EXPECT_EQ(SignalStopEvent(), NotFound);
  // The failed open leaves no event behind.
  EXPECT_EQ(OpenStopEvent(1).error(), NotFound);
}

TEST(StopEventTest, SecondCreateFailsAlreadyExists) {
  auto event = CreateStopEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(CreateStopEvent().error(), AlreadyExists);
  EXPECT_TRUE(OpenStopEvent(2));
}

TEST(StopEventTest, SignalFromAnotherProcessWakesListenerExactlyOnce) {
  auto event = CreateStopEvent();
  ASSERT_TRUE(event);
  ChildProcess signaller {"SignalStop"};
  EXPECT_EQ(signaller.Wait(), 0u);
  EXPECT_TRUE(event->wait(5'000));
  // Auto-reset: the one signal released one wait.
  EXPECT_FALSE(event->wait(200));
}

}// namespace
