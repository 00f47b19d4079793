#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ChildProcess.h"
#include "StopEvent.h"

namespace {

constexpr HRESULT AlreadyExists = static_cast<HRESULT>(0x800700B7);
constexpr HRESULT NotFound = static_cast<HRESULT>(0x80070002);

using namespace std::chrono_literals;

CORVANE_TEST_CHILD(SignalStop) {
  return static_cast<int>(SignalStopEvent());
}

TEST(StopEventTest, SignalWithoutListenerFailsNotFound) {
  EXPECT_EQ(SignalStopEvent(), NotFound);
  // The failed open leaves no event behind.
  EXPECT_EQ(OpenStopEvent(1).error(), NotFound);
}

// Another instance's `--stop` while a host starts: the signal that finds no
// event makes none, not even for a moment, so the host still creates its
// own and keeps `--stop`.
TEST(StopEventTest, SignalsThatFindNoEventNeverMakeACreateFail) {
  std::mutex mutex;
  std::condition_variable changed;
  int notFound = 0;
  std::jthread signaller {[&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      if (SignalStopEvent() == NotFound) {
        const std::scoped_lock lock {mutex};
        ++notFound;
        changed.notify_all();
      }
    }
  }};
  for (int i = 0; i < 200; ++i) {
    {
      // Once a signal has found no event, the signaller holds none until it
      // opens the one created next.
      std::unique_lock lock {mutex};
      const auto seen = notFound;
      ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return notFound > seen; }));
    }
    const auto event = CreateStopEvent();
    ASSERT_TRUE(event) << "create " << i << " failed: " << std::hex << event.error();
  }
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
