// EditModeInput's real hooks, fed with input injected into the system. The
// hooks run on this thread while it pumps messages.

#include <gmock/gmock.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "EditModeInputTestSupport.h"
#include "InputInjection.h"
#include "LogCapture.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

// Marks the end of the injected input: once a hook has seen its key-up, every
// input injected before it has been through the hooks.
constexpr WORD SyncKey = VK_F24;

std::vector<std::pair<WPARAM, DWORD>> gObservedKeys;
int gObservedSyncs = 0;

LRESULT CALLBACK ObserveKey(int code, WPARAM wParam, LPARAM lParam) {
  const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (key.vkCode == SyncKey) {
    if (wParam == WM_KEYUP) {
      ++gObservedSyncs;
    }
  } else {
    gObservedKeys.emplace_back(wParam, key.vkCode);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A keyboard hook of the test's own. Hooks installed later are called first,
// so when it is installed before EditModeInput's hook it sees the keys that
// EditModeInput passes on.
class KeyObserver {
 public:
  KeyObserver() {
    gObservedKeys.clear();
    mHook = SetWindowsHookExW(WH_KEYBOARD_LL, &ObserveKey, GetModuleHandleW(nullptr), 0);
  }
  ~KeyObserver() {
    UnhookWindowsHookEx(mHook);
  }
  KeyObserver(const KeyObserver&) = delete;
  KeyObserver& operator=(const KeyObserver&) = delete;

  bool Installed() const {
    return mHook != nullptr;
  }

 private:
  HHOOK mHook {nullptr};
};

std::vector<INPUT> Concat(std::initializer_list<std::vector<INPUT>> parts) {
  std::vector<INPUT> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Sends the sync key and pumps messages until the observer has seen it.
void Sync() {
  const auto before = gObservedSyncs;
  Send(Press(SyncKey));
  const auto deadline = GetTickCount64() + 30'000;
  while (gObservedSyncs == before && GetTickCount64() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  ASSERT_GT(gObservedSyncs, before) << "the injected input never reached the hooks";
  // The events the hooks recorded reach the callbacks.
  Access::HandleMessages();
}

using Observed = std::pair<WPARAM, DWORD>;

using EditModeInputHookTest = EditModeInputTest;

TEST_F(EditModeInputHookTest, TabOnlyTakesTabAndPassesOtherKeysOn) {
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());
  auto input = Create(Mode::TabOnly);

  Send(Concat(
    {{Key(VK_TAB, true)}, Press(VK_TAB), Press('A'), Press(VK_ESCAPE), Press(VK_RETURN)}));
  Sync();

  EXPECT_THAT(mEvents, ElementsAre(Event::Tab));
  // The lone key-up got through: its key-down had not been taken.
  EXPECT_THAT(
    gObservedKeys,
    ElementsAre(
      Observed {WM_KEYUP, VK_TAB},
      Observed {WM_KEYDOWN, 'A'},
      Observed {WM_KEYUP, 'A'},
      Observed {WM_KEYDOWN, VK_ESCAPE},
      Observed {WM_KEYUP, VK_ESCAPE},
      Observed {WM_KEYDOWN, VK_RETURN},
      Observed {WM_KEYUP, VK_RETURN}));
}

TEST_F(EditModeInputHookTest, FullModeTakesEditKeysAndPassesOtherKeysOn) {
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());
  auto input = Create(Mode::Full);

  Send(Concat({Press(VK_RETURN), Press('A'), Press('M'), Press(VK_SPACE)}));
  Sync();

  EXPECT_THAT(mEvents, ElementsAre(Event::Enter, Event::KeyM, Event::Space));
  EXPECT_THAT(gObservedKeys, ElementsAre(Observed {WM_KEYDOWN, 'A'}, Observed {WM_KEYUP, 'A'}));
}

TEST_F(EditModeInputHookTest, FiveEscapesRemoveTheHooksForGood) {
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());
  auto input = Create(Mode::Full);

  Send(Concat(
    {Press(VK_ESCAPE), Press(VK_ESCAPE), Press(VK_ESCAPE), Press(VK_ESCAPE), Press(VK_ESCAPE)}));
  Sync();

  EXPECT_THAT(
    mEvents,
    ElementsAre(Event::Escape, Event::Escape, Event::Escape, Event::Escape, Event::EmergencyExit));
  EXPECT_THAT(gObservedKeys, IsEmpty());
  EXPECT_EQ(Access::KeyboardHook(*input), nullptr);
  EXPECT_EQ(Access::MouseHook(*input), nullptr);

  input->SetMode(Mode::TabOnly);
  EXPECT_EQ(Access::KeyboardHook(*input), nullptr);
  Send(Press(VK_TAB));
  Sync();
  EXPECT_EQ(mEvents.size(), 5u);
  EXPECT_THAT(gObservedKeys, ElementsAre(Observed {WM_KEYDOWN, VK_TAB}, Observed {WM_KEYUP, VK_TAB}));

  input->SetMode(Mode::Off);
  EXPECT_EQ(Access::Mode(*input), Mode::Off);
}

// Entering and leaving edit mode switch the mode from inside the hook.
TEST_F(EditModeInputHookTest, CallbackMayChangeTheMode) {
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());
  auto input = Create(Mode::TabOnly);
  mOnEvent = [&input](EditModeDiscreteEvent event) {
    if (event == Event::Tab) {
      input->SetMode(Mode::Full);
    } else if (event == Event::Escape) {
      input->SetMode(Mode::TabOnly);
    }
  };

  // Each callback runs after its hook procedure has returned: input given
  // once it ran meets the new mode.
  Send(Press(VK_TAB));
  Sync();
  Send(Concat({Press(VK_RETURN), Press(VK_ESCAPE)}));
  Sync();
  Send(Press(VK_RETURN));
  Sync();

  EXPECT_THAT(mEvents, ElementsAre(Event::Tab, Event::Enter, Event::Escape));
  EXPECT_THAT(
    gObservedKeys,
    ElementsAre(Observed {WM_KEYDOWN, VK_RETURN}, Observed {WM_KEYUP, VK_RETURN}));
  EXPECT_EQ(Access::Mode(*input), Mode::TabOnly);
}

// Nothing on the way to the message loop catches a callback's exception: the
// events queued behind it, and those that come later, must still arrive.
TEST_F(EditModeInputHookTest, EventsAfterAThrowingCallbackStillArrive) {
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());
  LogCapture log;
  auto input = Create(Mode::Full);
  mOnEvent = [](EditModeDiscreteEvent event) {
    if (event == Event::Enter) {
      throw std::runtime_error("no page to confirm");
    }
  };

  Send(Concat({Press(VK_RETURN), Press('M'), Press(VK_SPACE)}));
  EXPECT_NO_THROW(Sync());
  Send(Concat({Press(VK_RETURN), Press('R'), Press(VK_TAB)}));
  EXPECT_NO_THROW(Sync());

  EXPECT_THAT(
    mEvents,
    ElementsAre(Event::Enter, Event::KeyM, Event::Space, Event::Enter, Event::KeyR, Event::Tab));
  EXPECT_THAT(gObservedKeys, IsEmpty());
  // Once for its type, however often it recurs.
  EXPECT_EQ(log.Count("ERROR: Edit-mode input callback failed: no page to confirm"), 1u);
}

// Setting the mode again re-installs the hooks, which puts them ahead of hooks
// that other programs installed in the meantime.
TEST_F(EditModeInputHookTest, SettingTheSameModeAgainPutsItsHookFirst) {
  auto input = Create(Mode::TabOnly);
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());

  Send(Press(VK_TAB));
  Sync();
  EXPECT_THAT(gObservedKeys, ElementsAre(Observed {WM_KEYDOWN, VK_TAB}, Observed {WM_KEYUP, VK_TAB}));
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab));

  gObservedKeys.clear();
  input->SetMode(Mode::TabOnly);
  Send(Press(VK_TAB));
  Sync();
  EXPECT_THAT(gObservedKeys, IsEmpty());
  EXPECT_THAT(mEvents, ElementsAre(Event::Tab, Event::Tab));
}

TEST_F(EditModeInputHookTest, FullModeTakesTheWholeMouse) {
  KeyObserver observer;
  ASSERT_TRUE(observer.Installed());
  ASSERT_TRUE(SetCursorPos(100, 100));
  auto input = Create(Mode::Full);

  // Relative moves are not accelerated for injected input here.
  Send({
    Mouse(MOUSEEVENTF_LEFTDOWN),
    Mouse(MOUSEEVENTF_MOVE, 5, 0),
    Mouse(MOUSEEVENTF_LEFTUP),
    Mouse(MOUSEEVENTF_MOVE, 5, 0),
    Mouse(MOUSEEVENTF_WHEEL, 0, 0, 240),
    Mouse(MOUSEEVENTF_WHEEL, 0, 0, -360),
    Mouse(MOUSEEVENTF_WHEEL, 0, 0, 60),
  });
  Sync();

  // The first move was withheld, so the cursor stayed at the origin and the
  // second move is again 5 pixels from it.
  EXPECT_THAT(mMoves, ElementsAre(FieldsAre(1, 5, 0), FieldsAre(0, 5, 0)));
  EXPECT_THAT(
    mEvents,
    ElementsAre(Event::WheelUp, Event::WheelUp, Event::WheelDown, Event::WheelDown, Event::WheelDown));
}

}// namespace
