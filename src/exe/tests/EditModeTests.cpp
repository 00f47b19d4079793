// The edit mode's handlers, driven directly: the host's main process with
// its pages set up as LoadOverlays sets them up (without CEF, so the pages
// have no browsers of their own; a recording browser stands in for each
// user page's), and the events the input hooks would send.

#include <gmock/gmock.h>

#include <cfloat>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CorvaneMainProcess.h"
#include "EditModeInputTestSupport.h"
#include "FakeCefBrowser.h"
#include "LogCapture.h"
#include "MainProcessFixture.h"
#include "PageTestSupport.h"
#include "PerformanceCounter.h"
#include "StopEvent.h"

struct CorvaneMainProcessTestAccess {
  static void Send(CorvaneMainProcess& process, EditModeDiscreteEvent event) {
    process.OnEditModeDiscreteEvent(event);
  }
  static void Move(CorvaneMainProcess& process, uint8_t buttons, int32_t dx, int32_t dy) {
    process.OnEditModeMouseMoveEvent({buttons, dx, dy});
  }
  static EditModeState State(const CorvaneMainProcess& process) {
    return process.mEditModeState;
  }
  static std::optional<size_t> Selected(const CorvaneMainProcess& process) {
    return process.mSelectedOverlay;
  }
  static const std::vector<CefRefPtr<CorvaneCefClient>>& Pages(const CorvaneMainProcess& process) {
    return process.mOverlays;
  }
  static void SetCurvatureSupported(CorvaneMainProcess& process, bool supported) {
    process.mCurvatureSupported = supported;
  }
  static const UserConfiguration::TopLevel& Config(const CorvaneMainProcess& process) {
    return process.mUserConfig;
  }
  static void Reload(CorvaneMainProcess& process, UserConfiguration::TopLevel config) {
    process.StartReload(std::move(config));
  }
  static const EditModeInput& Input(const CorvaneMainProcess& process) {
    return process.mEditModeInput;
  }
  static CefRefPtr<CorvaneCefClient> AdjustPage(const CorvaneMainProcess& process) {
    return process.mAdjustHelper.mClient;
  }
  // A keep-alive cycle's page work, with SteamVR able to curve the pages
  // or not.
  static void UpdateHelperPages(CorvaneMainProcess& process, bool curvatureSupported) {
    process.UpdateHelperPages(PerformanceCounterNow(), PerformanceCounterFrequency(), curvatureSupported);
  }
};

namespace {

using Access = CorvaneMainProcessTestAccess;
using enum EditModeDiscreteEvent;
using testing::ElementsAre;

bool SamePose(const Pose& a, const Pose& b) {
  return std::memcmp(&a, &b, sizeof(Pose)) == 0;
}

constexpr uint8_t Left = 1;
constexpr uint8_t Right = 2;
constexpr uint8_t Middle = 4;

// Three pages, each 10 cm high; movement 1 mm and 0.01 rad per pixel.
constexpr char ThreePages[] = R"({
  "openvr": {"enabled": false},
  "overlays": [
    {"id": "a", "uri": "https://page.test/a", "alpha": 0.5},
    {"id": "b", "uri": "https://page.test/b"},
    {"id": "c", "uri": "https://page.test/c"}]})";

class EditModeTest : public MainProcessFixture {
 protected:
  EditModeTest() : MainProcessFixture(L"edit-mode") {
  }

  // The host with this configuration, its pages loaded.
  void Start(const std::string& configuration) {
    StartMainProcess(configuration);
    AttachBrowsers();
  }

  // A recording browser for each user page, as CEF would hand it over.
  void AttachBrowsers() {
    mBrowsers.clear();
    for (const auto& page: Access::Pages(*mProcess)) {
      mBrowsers.push_back(new FakeBrowser);
      page->OnAfterCreated(mBrowsers.back());
    }
  }

  void Send(std::initializer_list<EditModeDiscreteEvent> events) {
    for (const auto event: events) {
      Access::Send(*mProcess, event);
    }
  }
  void Move(uint8_t buttons, int32_t dx, int32_t dy) {
    Access::Move(*mProcess, buttons, dx, dy);
  }
  EditModeState State() const {
    return Access::State(*mProcess);
  }
  // Which helper pages (position, adjust, confirm) show.
  std::vector<bool> HelpersShown() const {
    return {!Hidden(1), !Hidden(2), !Hidden(3)};
  }
  // The highlights page `index` was told, in order.
  std::vector<std::string> Highlights(size_t index) const {
    std::vector<std::string> names;
    for (const auto& sent: mBrowsers.at(index)->mMainFrame->mSent) {
      names.push_back(sent.mMessage->GetArgumentList()->GetString(0).ToString());
    }
    return names;
  }
  std::string FileText() const {
    std::ifstream file {mConfigPath, std::ios::binary};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::vector<CefRefPtr<FakeBrowser>> mBrowsers;
};

// Until its pages exist and its message loop runs, the host hooks no input
// and edit mode ignores every event but the way out.
TEST_F(EditModeTest, NothingActsBeforeThePagesExist) {
  WriteConfiguration(ThreePages);
  mProcess = new CorvaneMainProcess(
    nullptr, mConfigPath, LoadUserConfiguration(mConfigPath).value(), &mBlock.Block());
  EXPECT_EQ(EditModeInputTestAccess::Mode(Access::Input(*mProcess)), EditModeInputMode::Off);
  EXPECT_EQ(EditModeInputTestAccess::KeyboardHook(Access::Input(*mProcess)), nullptr);

  Send({Tab, WheelUp, KeyM, Escape, Enter});
  Move(Left, 10, 10);
  EXPECT_EQ(State(), EditModeState::Normal);

  mProcess->LoadOverlays();
  Send({Tab});
  EXPECT_EQ(State(), EditModeState::UnmodifiedPosition);
}

// A quit asked for before the message loop exists, here by --stop, cannot
// be handed to the loop; it is kept for the host entry, which then does not
// start the loop.
TEST_F(EditModeTest, QuitBeforeTheLoopExistsIsKept) {
  Start(ThreePages);
  EXPECT_FALSE(mProcess->IsQuitRequested());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool signalled = false;
  while (!(signalled = SUCCEEDED(SignalStopEvent())) && std::chrono::steady_clock::now() < deadline) {
    Sleep(10);
  }
  while (!mProcess->IsQuitRequested() && std::chrono::steady_clock::now() < deadline) {
    Sleep(10);
  }
  EXPECT_TRUE(mProcess->IsQuitRequested())
    << (signalled ? "the stop event was signalled" : "the keep-alive thread never made the stop event");
}

// Outside edit mode only Tab acts; Tab enters with the first page selected
// and dismisses the welcome page.
TEST_F(EditModeTest, OnlyTabActsInNormal) {
  Start(ThreePages);
  std::atomic_ref(mBlock.Block().mWelcomeShownSince).store(1);
  Send({Escape, Enter, Space, KeyM, KeyR, WheelUp, WheelDown});
  Move(Left, 10, 10);
  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_EQ(mBlock.Block().mRecenterCount, 0u);
  EXPECT_THAT(HelpersShown(), ElementsAre(false, false, false));
  EXPECT_THAT(Highlights(0), ElementsAre());

  Send({Tab});
  EXPECT_EQ(State(), EditModeState::UnmodifiedPosition);
  EXPECT_EQ(Access::Selected(*mProcess), 0u);
  EXPECT_THAT(Highlights(0), ElementsAre("Position"));
  EXPECT_THAT(HelpersShown(), ElementsAre(true, false, false));
  EXPECT_EQ(mBlock.Block().mWelcomeShownSince, 0);
  EXPECT_TRUE(Hidden(0));

  Send({Tab, Enter});
  EXPECT_EQ(State(), EditModeState::UnmodifiedPosition);
  EXPECT_THAT(Highlights(0), ElementsAre("Position"));
}

// Space walks through the pages and wraps around; M switches the highlight.
TEST_F(EditModeTest, SpaceSelectsTheNextPageAndWrapsAround) {
  Start(ThreePages);
  Send({Tab, Space, Space, KeyM, Space});
  EXPECT_EQ(Access::Selected(*mProcess), 0u);
  EXPECT_THAT(Highlights(0), ElementsAre("Position", "Normal", "Adjust"));
  EXPECT_THAT(Highlights(1), ElementsAre("Position", "Normal"));
  EXPECT_THAT(Highlights(2), ElementsAre("Position", "Adjust", "Normal"));
  EXPECT_THAT(HelpersShown(), ElementsAre(false, true, false));

  Send({Escape});
  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_EQ(Access::Selected(*mProcess), std::nullopt);
  EXPECT_THAT(Highlights(1), ElementsAre("Position", "Normal", "Normal"));
  EXPECT_THAT(HelpersShown(), ElementsAre(false, false, false));
}

// Only one button at a time acts, and the middle one only while SteamVR
// can curve the pages; what does not act leaves the state unmodified.
TEST_F(EditModeTest, MouseButtonsInEachHalf) {
  Start(ThreePages);
  const auto position = Slot(4).mPose.position;
  Send({Tab});
  Move(Left | Right, 50, 50);
  Move(0, 50, 50);
  Move(Middle, 50, 50);
  EXPECT_EQ(State(), EditModeState::UnmodifiedPosition);
  EXPECT_EQ(Slot(4).mPose.position.x, position.x);

  // Left moves sideways and, by default, down as the mouse comes closer;
  // right brings the page closer.
  Move(Left, 20, 30);
  EXPECT_EQ(State(), EditModeState::ModifiedPosition);
  EXPECT_NEAR(Slot(4).mPose.position.x, position.x + 0.02f, 1e-6f);
  EXPECT_NEAR(Slot(4).mPose.position.y, position.y - 0.03f, 1e-6f);
  Move(Right, 0, 40);
  EXPECT_NEAR(Slot(4).mPose.position.z, position.z + 0.04f, 1e-6f);

  Send({Escape, Escape, Tab, KeyM});
  EXPECT_EQ(State(), EditModeState::UnmodifiedAdjust);
  const auto curvature = Slot(4).mCurvature;
  Move(Middle, 30, 0);
  Move(Left | Middle, 30, 0);
  EXPECT_EQ(State(), EditModeState::UnmodifiedAdjust);
  EXPECT_EQ(Slot(4).mCurvature, curvature);

  Access::SetCurvatureSupported(*mProcess, true);
  Move(Middle, 30, 0);
  EXPECT_EQ(State(), EditModeState::ModifiedAdjust);
  EXPECT_NEAR(Slot(4).mCurvature, curvature + 0.3f, 1e-5f);
}

// M keeps the modified mark, so Escape then asks to confirm; R recentres
// only while editing.
TEST_F(EditModeTest, KeyMKeepsTheModifiedMarkAndKeyRRecentresWhileEditing) {
  Start(ThreePages);
  Send({Tab, KeyR});
  EXPECT_EQ(mBlock.Block().mRecenterCount, 1u);
  Move(Left, 5, 0);
  Send({KeyM});
  EXPECT_EQ(State(), EditModeState::ModifiedAdjust);
  Send({KeyR, KeyM});
  EXPECT_EQ(State(), EditModeState::ModifiedPosition);
  EXPECT_EQ(mBlock.Block().mRecenterCount, 2u);

  Send({Escape});
  EXPECT_EQ(State(), EditModeState::Confirm);
  EXPECT_THAT(HelpersShown(), ElementsAre(false, false, true));
  Send({KeyR, Space, KeyM, Tab, WheelUp});
  Move(Left, 5, 0);
  EXPECT_EQ(State(), EditModeState::Confirm);
  EXPECT_EQ(mBlock.Block().mRecenterCount, 2u);
}

// A wheel notch marks the adjust half modified even without a page.
TEST_F(EditModeTest, NoPages) {
  Start(R"({"openvr": {"enabled": false}, "overlays": []})");
  Send({Tab});
  EXPECT_EQ(Access::Selected(*mProcess), std::nullopt);
  Move(Left, 10, 10);
  Send({Space, WheelUp});
  EXPECT_EQ(State(), EditModeState::UnmodifiedPosition);
  Send({KeyM, WheelUp, Escape});
  EXPECT_EQ(State(), EditModeState::Confirm);
}

// Discarding returns every page to its configuration and leaves the file.
TEST_F(EditModeTest, DiscardRestoresEveryPage) {
  Start(ThreePages);
  const auto text = FileText();
  const IPC::Overlay first = Slot(4);
  const IPC::Overlay second = Slot(5);
  Send({Tab});
  Move(Left, 20, 20);
  Send({Space, KeyM, WheelDown});
  Move(Right, 20, 20);

  Send({Escape, Escape});
  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_EQ(FileText(), text);
  for (const auto& [slot, before]: {std::pair {4, first}, std::pair {5, second}}) {
    EXPECT_TRUE(SamePose(Slot(slot).mPose, before.mPose)) << slot;
    EXPECT_EQ(Slot(slot).mAlpha, before.mAlpha) << slot;
    EXPECT_EQ(Slot(slot).mCurvature, before.mCurvature) << slot;
  }
  EXPECT_THAT(HelpersShown(), ElementsAre(false, false, false));
}

// The emergency exit leaves edit mode from any state and saves nothing.
TEST_F(EditModeTest, EmergencyExitInConfirmSavesNothing) {
  Start(ThreePages);
  const auto text = FileText();
  Send({Tab});
  Move(Left, 20, 20);
  Send({Escape, EmergencyExit});
  EXPECT_EQ(State(), EditModeState::Confirm);
  EXPECT_EQ(Access::Selected(*mProcess), std::nullopt);
  EXPECT_EQ(FileText(), text);
  EXPECT_THAT(HelpersShown(), ElementsAre(false, false, false));
  EXPECT_EQ(Highlights(0).back(), "Normal");
}

// Enter in Confirm writes the adjusted pages, indented, with CR LF line
// ends; the file loads back with exactly those values.
TEST_F(EditModeTest, SaveWritesTheAdjustments) {
  Start(ThreePages);
  Send({Tab, Space});
  Move(Left, 100, -50);
  Send({KeyM, WheelUp});
  Move(Right, 10, 20);
  Send({Escape});
  const LogCapture log;
  Send({Enter});
  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_THAT(log.Lines(), testing::Contains(LogCapture::Line {"Info", "\u2139\uFE0F \u2705 Saved changes from edit mode"}));

  const auto text = FileText();
  EXPECT_TRUE(text.starts_with("{\r\n   \"openxr\": {\r\n"));
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  const auto saved = LoadUserConfiguration(mConfigPath).value();
  const auto& page = saved.overlays.at(1);
  EXPECT_NEAR(page.pose.position[0], 0.1f, 1e-6f);
  EXPECT_NEAR(page.pose.position[1], 0.05f, 1e-6f);
  EXPECT_NEAR(page.pose.orientation[0], 0.2f, 1e-6f);
  EXPECT_NEAR(page.pose.orientation[1], 0.1f, 1e-6f);
  EXPECT_EQ(page.alpha, 1.0f);
  EXPECT_EQ(saved.overlays.at(0), Access::Config(*mProcess).overlays.at(0));
  EXPECT_EQ(saved.overlays.at(1), Access::Config(*mProcess).overlays.at(1));
}

// A page moved beyond what a float holds is saved at the largest float, so
// the file still loads.
TEST_F(EditModeTest, SaveKeepsValuesFinite) {
  Start(R"({"openvr": {"enabled": false}, "mouseMovePositionSensitivity": 3e38,
    "overlays": [{"id": "a", "uri": "https://page.test/a"}]})");
  Send({Tab});
  Move(Left, 100, 0);
  Send({Escape, Enter});
  const auto saved = LoadUserConfiguration(mConfigPath);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->overlays.at(0).pose.position[0], FLT_MAX);
}

// A file that cannot be opened keeps the adjustments and says so.
TEST_F(EditModeTest, FailedSaveKeepsTheAdjustments) {
  Start(ThreePages);
  std::filesystem::remove(mConfigPath);
  std::filesystem::create_directory(mConfigPath);
  Send({Tab});
  Move(Left, 20, 0);
  const auto moved = Slot(4).mPose;
  const LogCapture log;
  Send({Escape, Enter});
  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_THAT(
    log.Lines(),
    testing::Contains(LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: Failed to save changes: file_open_failure"}));
  EXPECT_TRUE(SamePose(Slot(4).mPose, moved));
  EXPECT_NEAR(Access::Config(*mProcess).overlays.at(0).pose.position[0], moved.position.x, 1e-6f);
}

// A save that fails after it began, here because another program holds
// the file open so that the new text cannot take its place, leaves the file
// exactly as it was and nothing beside it.
TEST_F(EditModeTest, FailedSaveKeepsTheOldFile) {
  Start(ThreePages);
  const auto text = FileText();
  const wil::unique_hfile holder {CreateFileW(
    mConfigPath.c_str(),
    GENERIC_READ | GENERIC_WRITE,
    FILE_SHARE_READ | FILE_SHARE_WRITE,
    nullptr,
    OPEN_EXISTING,
    FILE_ATTRIBUTE_NORMAL,
    nullptr)};
  ASSERT_TRUE(holder);

  Send({Tab});
  Move(Left, 20, 0);
  const LogCapture log;
  Send({Escape, Enter});
  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_THAT(log.Lines(), testing::Contains(testing::Field(&LogCapture::Line::level, "Error")));
  EXPECT_THAT(
    log.Lines(),
    testing::Not(testing::Contains(LogCapture::Line {"Info", "\u2139\uFE0F \u2705 Saved changes from edit mode"})));
  EXPECT_EQ(FileText(), text);
  std::vector<std::filesystem::path> files;
  for (const auto& entry: std::filesystem::directory_iterator {mConfigPath.parent_path()}) {
    files.push_back(entry.path().filename());
  }
  EXPECT_THAT(files, ElementsAre(mConfigPath.filename()));
}

// The adjust page is told whether SteamVR can curve the pages, and so is the
// one a reload makes while that stays the same.
TEST_F(EditModeTest, ReloadedAdjustPageLearnsTheCurvatureSupport) {
  Start(ThreePages);
  const auto attachAdjustBrowser = [&] {
    CefRefPtr<FakeBrowser> browser = new FakeBrowser;
    Access::AdjustPage(*mProcess)->OnAfterCreated(browser);
    return browser;
  };
  const auto first = attachAdjustBrowser();
  Access::UpdateHelperPages(*mProcess, true);
  EXPECT_THAT(first->mMainFrame->mUrl, testing::EndsWith("/ui/#/vrhelper/adjust?vr=true&curvatureSupported=cylinder"));

  Access::Reload(*mProcess, LoadUserConfiguration(mConfigPath).value());
  const auto second = attachAdjustBrowser();
  Access::UpdateHelperPages(*mProcess, true);
  EXPECT_THAT(second->mMainFrame->mUrl, testing::EndsWith("/ui/#/vrhelper/adjust?vr=true&curvatureSupported=cylinder"));
}

// A reload during edit mode leaves it without saving, on the new pages.
TEST_F(EditModeTest, ReloadDuringEditModeLeavesIt) {
  Start(ThreePages);
  Send({Tab, Space});
  Move(Left, 20, 0);
  auto config = LoadUserConfiguration(mConfigPath).value();
  config.overlays.resize(1);
  Access::Reload(*mProcess, std::move(config));

  EXPECT_EQ(State(), EditModeState::Normal);
  EXPECT_EQ(Access::Selected(*mProcess), std::nullopt);
  EXPECT_EQ(Access::Pages(*mProcess).size(), 1u);
  EXPECT_EQ(mBlock.Block().mOverlayCount, 5u);
  EXPECT_THAT(HelpersShown(), ElementsAre(false, false, false));
  AttachBrowsers();
  Send({Tab, Space});
  EXPECT_EQ(Access::Selected(*mProcess), 0u);
}

}// namespace
