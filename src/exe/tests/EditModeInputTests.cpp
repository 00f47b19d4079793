/*
 * Unit tests of EditModeInput that call its hook procedures through EditModeInputTestAccess with
 * chosen times, codes and flags, instead of injecting real input. Each test builds an instance
 * through the fixture and checks the value the procedure returns, the events and moves emitted,
 * and which hooks are installed. They cover hooks per mode, the one-instance rule, Escape counting
 * and the emergency-exit latch, callbacks deferred to the message loop, summing of waiting moves,
 * wheel notches and held-button masks. Times are in nanoseconds.
 */
#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditModeInputTestSupport.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

// A nonzero return from a low-level hook procedure keeps the input from reaching other hooks and
// windows.
constexpr LRESULT Swallowed = 1;
// What CallNextHookEx gives when no further hook wants the message.
constexpr LRESULT PassedOn = 0;

constexpr int64_t Second = 1'000'000'000;
// An arbitrary steady-clock time for the first key.
constexpr int64_t Start = 100 * Second;

TEST_F(EditModeInputTest, ConstructorInstallsTheHooksOfTheMode) {
  struct Case {
    Mode mode;
    bool keyboard;
    bool mouse;
  };
  // Off installs no hook, TabOnly only the keyboard hook, and Full both.
  for (const auto& [mode, keyboard, mouse] : {
         Case {Mode::Off, false, false},
         Case {Mode::TabOnly, true, false},
         Case {Mode::Full, true, true},
       }) {
    auto input = Create(mode);
    EXPECT_EQ(Access::Mode(*input), mode);
    EXPECT_EQ(Access::KeyboardHook(*input) != nullptr, keyboard) << static_cast<int>(mode);
    EXPECT_EQ(Access::MouseHook(*input) != nullptr, mouse) << static_cast<int>(mode);
  }
}

TEST_F(EditModeInputTest, SecondInstanceThrowsUntilTheFirstIsDestroyed) {
  auto first = Create(Mode::TabOnly);
  // Kept so that the failed second construction can be shown to have neither replaced nor removed
  // this hook.
  const auto hook = Access::KeyboardHook(*first);
  try {
    Create(Mode::Full);
    FAIL() << "a second instance was created";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Multiple instances of EditModeInput created");
  }
  // The first instance is untouched and still gets its keys.
  EXPECT_EQ(Access::KeyboardHook(*first), hook);
  EXPECT_EQ(Access::MouseHook(*first), nullptr);
  EXPECT_EQ(Access::Key(*first, WM_KEYDOWN, VK_TAB, Start), Swallowed);
  EXPECT_EQ(Access::Key(*first, WM_KEYUP, VK_TAB, Start), Swallowed);
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab));

  first.reset();
  // Once the first instance is destroyed, constructing another is allowed again.
  EXPECT_NO_THROW(Create(Mode::TabOnly));
}

// Five counted Escape key-ups, each exactly 3 s after the one before.
TEST_F(EditModeInputTest, FifthEscapeWithinThreeSecondsIsTheEmergencyExit) {
  auto input = Create(Mode::Full);
  // Key-ups at 0, 3, 6 and 9 s, then 12 s: a gap of exactly 3 s still counts, while the
  // parameterized case with a gap of 3 s plus 1 ns starts over at one.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_ESCAPE, Start + i * 3 * Second), Swallowed);
  }
  EXPECT_EQ(mEvents, std::vector<Event>(4, Event::Escape));
  EXPECT_NE(Access::KeyboardHook(*input), nullptr);

  EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_ESCAPE, Start + 12 * Second), Swallowed);
  EXPECT_THAT(
    mEvents,
    ElementsAre(Event::Escape, Event::Escape, Event::Escape, Event::Escape, Event::EmergencyExit));
  // The exit removes both hooks but leaves the mode at Full.
  EXPECT_EQ(Access::KeyboardHook(*input), nullptr);
  EXPECT_EQ(Access::MouseHook(*input), nullptr);
  EXPECT_EQ(Access::Mode(*input), Mode::Full);

  // The exit is a latch: only Off is accepted from now on.
  input->SetMode(Mode::TabOnly);
  input->SetMode(Mode::Full);
  EXPECT_EQ(Access::Mode(*input), Mode::Full);
  EXPECT_EQ(Access::KeyboardHook(*input), nullptr);
  EXPECT_EQ(Access::MouseHook(*input), nullptr);
  input->SetMode(Mode::Off);
  EXPECT_EQ(Access::Mode(*input), Mode::Off);
  input->SetMode(Mode::TabOnly);
  EXPECT_EQ(Access::Mode(*input), Mode::Off);
  EXPECT_EQ(Access::KeyboardHook(*input), nullptr);
}

// Windows removes a low-level hook that answers too late, so the procedures
// only record what they saw; the callbacks run, in order, once the thread
// handles its messages.
TEST_F(EditModeInputTest, CallbacksRunAfterTheHookProceduresReturned) {
  auto input = Create(Mode::Full);
  // The moves delivered before each discrete event.
  std::vector<size_t> movesBefore;
  mOnEvent = [&](Event) { movesBefore.push_back(mMoves.size()); };
  const auto origin = Access::Origin(*input);
  // The procedures answer at once; nothing reaches mEvents or mMoves until the messages are
  // handled.
  EXPECT_EQ(Access::KeyProcedure(*input, WM_KEYUP, VK_RETURN, Start), Swallowed);
  // Moves are measured from the origin, so x + 2 gives dx 2.
  EXPECT_EQ(Access::MouseProcedure(*input, WM_MOUSEMOVE, {origin.x + 2, origin.y}), Swallowed);
  EXPECT_EQ(Access::KeyProcedure(*input, WM_KEYUP, 'M', Start), Swallowed);
  EXPECT_THAT(mEvents, IsEmpty());
  EXPECT_THAT(mMoves, IsEmpty());

  Access::HandleMessages();
  EXPECT_THAT(mEvents, ElementsAre(Event::Enter, Event::KeyM));
  EXPECT_THAT(mMoves, ElementsAre(FieldsAre(0, 2, 0)));
  // Enter saw no move delivered yet and KeyM saw one, so the order of discrete events and moves is
  // kept across the two callbacks.
  EXPECT_THAT(movesBefore, ElementsAre(0u, 1u));
}

// Each move is the step of one move, as the cursor stays at the origin: the
// steps that wait together with the same buttons arrive as their sum.
TEST_F(EditModeInputTest, WaitingMovesWithTheSameButtonsArriveAsTheirSum) {
  auto input = Create(Mode::Full);
  std::vector<size_t> movesBefore;
  mOnEvent = [&](Event) { movesBefore.push_back(mMoves.size()); };
  const auto [x, y] = Access::Origin(*input);
  struct Step {
    WPARAM message;
    POINT point;
  };
  // Traced: the first two moves with no button held sum to (0, 10, -1); the left press ends that
  // sum, and the next two moves sum to (1, -4, 6); the wheel event ends that sum too, so (1, 1, 0)
  // arrives on its own. movesBefore of 2 shows both earlier sums were delivered before WheelUp.
  for (const auto& [message, point] : {
         Step {WM_MOUSEMOVE, {x + 5, y}},
         Step {WM_MOUSEMOVE, {x + 5, y - 1}},
         Step {WM_LBUTTONDOWN, {x, y}},
         Step {WM_MOUSEMOVE, {x - 2, y + 3}},
         Step {WM_MOUSEMOVE, {x - 2, y + 3}},
         Step {WM_MOUSEWHEEL, {x, y}},
         Step {WM_MOUSEMOVE, {x + 1, y}},
       }) {
    // WHEEL_DELTA, one notch up, goes in the high word.
    const auto mouseData = message == WM_MOUSEWHEEL ? static_cast<DWORD>(MAKELONG(0, WHEEL_DELTA)) : 0;
    EXPECT_EQ(Access::MouseProcedure(*input, message, point, mouseData), Swallowed) << message;
  }
  Access::HandleMessages();
  EXPECT_THAT(mMoves, ElementsAre(FieldsAre(0, 10, -1), FieldsAre(1, -4, 6), FieldsAre(1, 1, 0)));
  EXPECT_THAT(mEvents, ElementsAre(Event::WheelUp));
  EXPECT_THAT(movesBefore, ElementsAre(2u));
}

// result is the value the procedure must return for that step.
struct KeyStep {
  WPARAM message;
  DWORD virtualKey;
  int64_t at;
  LRESULT result;
  DWORD flags = 0;
};

// escapeCount is the count expected once all the steps have run.
struct EscapeCountCase {
  std::string name;
  Mode mode;
  std::vector<KeyStep> steps;
  std::vector<Event> events;
  uint8_t escapeCount;
};

void PrintTo(const EscapeCountCase& c, std::ostream* out) {
  *out << c.name;
}

class EscapeCountTest : public EditModeInputTest,
                        public testing::WithParamInterface<EscapeCountCase> {};

// The final check shows that no case reaches the emergency exit.
TEST_P(EscapeCountTest, CountsOnlyQuickPlainEscapeKeyUpsInFullMode) {
  const auto& param = GetParam();
  auto input = Create(param.mode);
  for (size_t i = 0; i < param.steps.size(); ++i) {
    const auto& step = param.steps[i];
    EXPECT_EQ(
      Access::Key(*input, step.message, step.virtualKey, step.at, step.flags), step.result)
      << "step " << i;
  }
  EXPECT_EQ(mEvents, param.events);
  EXPECT_EQ(Access::EscapeCount(*input), param.escapeCount);
  EXPECT_NE(Access::KeyboardHook(*input), nullptr);
}

KeyStep EscapeUp(int64_t at) {
  return {WM_KEYUP, VK_ESCAPE, at, Swallowed};
}

// Traced counts: after a pause over 3 s the count restarts at 1; a plain 'A' key-up or an Enter
// key-up resets it, so the last Escape makes it 1; key-downs of any key neither count nor reset,
// leaving 2; an Escape key-up with LLKHF_ALTDOWN or as WM_SYSKEYUP, and an 'A' key-up with Alt,
// are passed on without counting or resetting, leaving 2; TabOnly passes Escape on and never
// counts it.
INSTANTIATE_TEST_SUITE_P(
  Cases,
  EscapeCountTest,
  testing::Values(
    EscapeCountCase {
      "PauseOverThreeSecondsRestartsAtOne",
      Mode::Full,
      {EscapeUp(Start),
       EscapeUp(Start + Second),
       EscapeUp(Start + 2 * Second),
       EscapeUp(Start + 3 * Second),
       EscapeUp(Start + 6 * Second + 1)},
      std::vector<Event>(5, Event::Escape),
      1},
    EscapeCountCase {
      "OtherKeyUpInBetweenResets",
      Mode::Full,
      {EscapeUp(Start),
       EscapeUp(Start + 1),
       {WM_KEYDOWN, 'A', Start + 2, PassedOn},
       {WM_KEYUP, 'A', Start + 3, PassedOn},
       EscapeUp(Start + 4)},
      {Event::Escape, Event::Escape, Event::Escape},
      1},
    EscapeCountCase {
      "EditKeyUpInBetweenResets",
      Mode::Full,
      {EscapeUp(Start), {WM_KEYUP, VK_RETURN, Start + 1, Swallowed}, EscapeUp(Start + 2)},
      {Event::Escape, Event::Enter, Event::Escape},
      1},
    EscapeCountCase {
      "KeyDownsNeverCountNorReset",
      Mode::Full,
      {EscapeUp(Start),
       {WM_KEYDOWN, 'A', Start + 1, PassedOn},
       {WM_KEYDOWN, VK_ESCAPE, Start + 2, Swallowed},
       {WM_KEYDOWN, VK_ESCAPE, Start + 3, Swallowed},
       {WM_KEYDOWN, VK_ESCAPE, Start + 4, Swallowed},
       {WM_KEYDOWN, VK_ESCAPE, Start + 5, Swallowed},
       EscapeUp(Start + 6)},
      {Event::Escape, Event::Escape},
      2},
    EscapeCountCase {
      "AltEscapeIsPassedOnAndNotCounted",
      Mode::Full,
      {EscapeUp(Start),
       {WM_KEYUP, VK_ESCAPE, Start + 1, PassedOn, LLKHF_ALTDOWN},
       {WM_SYSKEYUP, VK_ESCAPE, Start + 2, PassedOn, LLKHF_ALTDOWN},
       {WM_SYSKEYUP, VK_ESCAPE, Start + 3, PassedOn},
       {WM_KEYUP, 'A', Start + 4, PassedOn, LLKHF_ALTDOWN},
       EscapeUp(Start + 5)},
      {Event::Escape, Event::Escape},
      2},
    EscapeCountCase {
      "TabOnlyPassesEscapeOnUncounted",
      Mode::TabOnly,
      {{WM_KEYUP, VK_ESCAPE, Start, PassedOn},
       {WM_KEYUP, VK_ESCAPE, Start + 1, PassedOn},
       {WM_KEYUP, VK_ESCAPE, Start + 2, PassedOn},
       {WM_KEYUP, VK_ESCAPE, Start + 3, PassedOn},
       {WM_KEYUP, VK_ESCAPE, Start + 4, PassedOn}},
      {},
      0}),
  [](const auto& info) { return info.param.name; });

// Even setting the same mode resets the count, so eight Escapes a nanosecond apart never make five
// in a row and the hooks stay installed.
TEST_F(EditModeInputTest, SetModeRestartsTheEscapeCount) {
  auto input = Create(Mode::Full);
  for (int i = 0; i < 4; ++i) {
    Access::Key(*input, WM_KEYUP, VK_ESCAPE, Start + i);
  }
  EXPECT_EQ(Access::EscapeCount(*input), 4);
  input->SetMode(Mode::Full);
  EXPECT_EQ(Access::EscapeCount(*input), 0);
  for (int i = 4; i < 8; ++i) {
    Access::Key(*input, WM_KEYUP, VK_ESCAPE, Start + i);
  }
  EXPECT_EQ(mEvents, std::vector<Event>(8, Event::Escape));
  EXPECT_NE(Access::KeyboardHook(*input), nullptr);
}

TEST_F(EditModeInputTest, TabOnlyTakesTabAndPassesEverythingElseOn) {
  auto input = Create(Mode::TabOnly);
  // Its key-down went elsewhere before the hook existed.
  EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_TAB, Start), PassedOn);
  EXPECT_THAT(mEvents, IsEmpty());

  // The key-down is swallowed but emits nothing; Tab is reported on the key-up.
  EXPECT_EQ(Access::Key(*input, WM_KEYDOWN, VK_TAB, Start), Swallowed);
  EXPECT_THAT(mEvents, IsEmpty());
  EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_TAB, Start), Swallowed);
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab));
  // The swallowed key-down is used up.
  EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_TAB, Start), PassedOn);

  // Keys that Full mode takes are all passed on in TabOnly.
  for (const DWORD key : {DWORD {VK_RETURN}, DWORD {VK_SPACE}, DWORD {'M'}, DWORD {'R'}, DWORD {'A'}}) {
    EXPECT_EQ(Access::Key(*input, WM_KEYDOWN, key, Start), PassedOn) << key;
    EXPECT_EQ(Access::Key(*input, WM_KEYUP, key, Start), PassedOn) << key;
  }
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab));
}

struct FullModeKeyCase {
  DWORD virtualKey;
  std::optional<Event> event;
};

void PrintTo(const FullModeKeyCase& c, std::ostream* out) {
  *out << "virtual key " << c.virtualKey;
  if (c.event) {
    *out << ", event " << static_cast<int>(*c.event);
  } else {
    *out << ", no event";
  }
}

class FullModeKeyTest : public EditModeInputTest,
                        public testing::WithParamInterface<FullModeKeyCase> {};

// Key-down and key-up get the same answer, and the event is emitted only on the key-up.
TEST_P(FullModeKeyTest, EditKeysAreSwallowedAndEmitOnKeyUp) {
  const auto& [virtualKey, event] = GetParam();
  auto input = Create(Mode::Full);
  const LRESULT expected = event ? Swallowed : PassedOn;
  EXPECT_EQ(Access::Key(*input, WM_KEYDOWN, virtualKey, Start), expected);
  EXPECT_THAT(mEvents, IsEmpty());
  EXPECT_EQ(Access::Key(*input, WM_KEYUP, virtualKey, Start), expected);
  if (event) {
    EXPECT_THAT(mEvents, ElementsAre(*event));
  } else {
    EXPECT_THAT(mEvents, IsEmpty());
  }
}

// 'A', Control and F1 are passed on in both directions and emit nothing.
INSTANTIATE_TEST_SUITE_P(
  Keys,
  FullModeKeyTest,
  testing::Values(
    FullModeKeyCase {VK_TAB, Event::Tab},
    FullModeKeyCase {VK_RETURN, Event::Enter},
    FullModeKeyCase {VK_ESCAPE, Event::Escape},
    FullModeKeyCase {VK_SPACE, Event::Space},
    FullModeKeyCase {'M', Event::KeyM},
    FullModeKeyCase {'R', Event::KeyR},
    FullModeKeyCase {'A', std::nullopt},
    FullModeKeyCase {VK_CONTROL, std::nullopt},
    FullModeKeyCase {VK_F1, std::nullopt}),
  [](const auto& info) { return "VirtualKey" + std::to_string(info.param.virtualKey); });

TEST_F(EditModeInputTest, NegativeCodeStillEmitsButPassesOn) {
  auto input = Create(Mode::TabOnly);
  // A negative code forces PassedOn, yet the key-down is still recorded.
  EXPECT_EQ(Access::Key(*input, WM_KEYDOWN, VK_TAB, Start, 0, -1), PassedOn);
  // The key-down was still noted.
  EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_TAB, Start), Swallowed);
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab));

  input->SetMode(Mode::Full);
  EXPECT_EQ(Access::Key(*input, WM_KEYUP, VK_RETURN, Start, 0, -1), PassedOn);
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab, Event::Enter));

  const auto origin = Access::Origin(*input);
  // The same holds for the mouse: the move still emits (0, 1, 0) and the 120 wheel delta still
  // emits WheelUp.
  EXPECT_EQ(Access::Mouse(*input, WM_MOUSEMOVE, {origin.x + 1, origin.y}, 0, -1), PassedOn);
  EXPECT_EQ(Access::Mouse(*input, WM_MOUSEWHEEL, origin, MAKELONG(0, 120), -1), PassedOn);
  EXPECT_THAT(mMoves, ElementsAre(FieldsAre(0, 1, 0)));
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab, Event::Enter, Event::WheelUp));
}

// Each message gives its delta divided by 120, truncated toward zero: 240 gives 2 up, -360 gives 3
// down, 60 and -119 give none, 239 gives 1 up, and -130 gives 1 down.
TEST_F(EditModeInputTest, WheelEmitsOneEventPerWholeNotch) {
  struct Case {
    int16_t delta;
    std::vector<Event> events;
  };
  auto input = Create(Mode::Full);
  const auto origin = Access::Origin(*input);
  for (const auto& [delta, events] : {
         Case {240, {Event::WheelUp, Event::WheelUp}},
         Case {-360, {Event::WheelDown, Event::WheelDown, Event::WheelDown}},
         Case {60, {}},
         // The part notch before does not carry over.
         Case {60, {}},
         Case {-119, {}},
         Case {239, {Event::WheelUp}},
         Case {-130, {Event::WheelDown}},
       }) {
    mEvents.clear();
    // Going through WORD puts the signed delta in the high word as two's complement, so -360
    // becomes 0xFE98.
    const auto mouseData = static_cast<DWORD>(MAKELONG(0, static_cast<WORD>(delta)));
    EXPECT_EQ(Access::Mouse(*input, WM_MOUSEWHEEL, origin, mouseData), Swallowed) << delta;
    EXPECT_EQ(mEvents, events) << delta;
  }
}

// Buttons form a mask with left 1, right 2 and middle 4. Traced: left down gives 1; right down
// gives 3; middle down then left up give 6; releasing right and middle gives 0. Only WM_MOUSEMOVE
// produces a move, even when a button message arrives away from the origin.
TEST_F(EditModeInputTest, MovesCarryHeldButtonsAndDistanceFromOrigin) {
  auto input = Create(Mode::Full);
  const auto [x, y] = Access::Origin(*input);
  struct Step {
    WPARAM message;
    POINT point;
  };
  for (const auto& [message, point] : {
         Step {WM_LBUTTONDOWN, {x, y}},
         Step {WM_MOUSEMOVE, {x + 5, y}},
         Step {WM_RBUTTONDOWN, {x + 5, y}},
         Step {WM_MOUSEMOVE, {x, y - 3}},
         Step {WM_MBUTTONDOWN, {x, y}},
         Step {WM_LBUTTONUP, {x, y}},
         Step {WM_MOUSEMOVE, {x - 2, y + 7}},
         Step {WM_RBUTTONUP, {x, y}},
         Step {WM_MBUTTONUP, {x, y}},
         Step {WM_MOUSEMOVE, {x + 1, y + 1}},
         // Neither double clicks, X buttons nor the horizontal wheel act.
         Step {WM_LBUTTONDBLCLK, {x, y}},
         Step {WM_XBUTTONDOWN, {x, y}},
         Step {WM_MOUSEHWHEEL, {x, y}},
       }) {
    // Every mouse message is swallowed in Full mode, including those that emit nothing.
    EXPECT_EQ(Access::Mouse(*input, message, point), Swallowed) << message;
  }
  EXPECT_THAT(
    mMoves,
    ElementsAre(FieldsAre(1, 5, 0), FieldsAre(3, 0, -3), FieldsAre(6, -2, 7), FieldsAre(0, 1, 1)));
  EXPECT_THAT(mEvents, IsEmpty());
}

// Setting Full again takes the current cursor as the new origin; measured from the old origin at
// 100, 100, the move would be about 200 pixels instead of 5.
TEST_F(EditModeInputTest, SettingFullAgainTakesANewOrigin) {
  ASSERT_TRUE(SetCursorPos(100, 100));
  auto input = Create(Mode::Full);
  ASSERT_TRUE(SetCursorPos(300, 200));
  input->SetMode(Mode::Full);
  EXPECT_NE(Access::KeyboardHook(*input), nullptr);
  EXPECT_NE(Access::MouseHook(*input), nullptr);
  POINT cursor {};
  ASSERT_TRUE(GetCursorPos(&cursor));
  Access::Mouse(*input, WM_MOUSEMOVE, {cursor.x + 5, cursor.y});
  EXPECT_THAT(mMoves, ElementsAre(FieldsAre(0, 5, 0)));
}

// Each change installs or removes exactly the hooks of the new mode.
TEST_F(EditModeInputTest, ModeChangesSwitchTheHooks) {
  auto input = Create(Mode::Full);
  input->SetMode(Mode::TabOnly);
  EXPECT_NE(Access::KeyboardHook(*input), nullptr);
  EXPECT_EQ(Access::MouseHook(*input), nullptr);
  input->SetMode(Mode::Off);
  EXPECT_EQ(Access::KeyboardHook(*input), nullptr);
  EXPECT_EQ(Access::MouseHook(*input), nullptr);
  input->SetMode(Mode::Full);
  EXPECT_NE(Access::KeyboardHook(*input), nullptr);
  EXPECT_NE(Access::MouseHook(*input), nullptr);
}

}// namespace
