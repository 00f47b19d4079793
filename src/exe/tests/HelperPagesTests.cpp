// The host's main process between its keep-alive cycles: the welcome page's
// time, the adjust page's URL, the configuration watcher's choice of file,
// and user pages beyond the block's last slot. The process runs without
// CEF, so its pages have no browsers unless a test hands one over; the
// cycle's work and the watcher's callback are driven directly.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CorvaneMainProcess.h"
#include "FakeCefBrowser.h"
#include "LogCapture.h"
#include "MainProcessFixture.h"
#include "PageTestSupport.h"

struct CorvaneMainProcessTestAccess {
  static void UpdateHelperPages(
    CorvaneMainProcess& process,
    int64_t keepAliveTime,
    int64_t frequency,
    bool curvatureSupported) {
    process.UpdateHelperPages(keepAliveTime, frequency, curvatureSupported);
  }
  static void FileChanged(CorvaneMainProcess& process, const wchar_t* fileName) {
    process.OnConfigurationFileChanged(wil::FolderChangeEvent::Modified, fileName);
  }
  static CorvaneCefClient& AdjustPage(const CorvaneMainProcess& process) {
    return *process.mAdjustHelper.mClient;
  }
  static size_t PageCount(const CorvaneMainProcess& process) {
    return process.mOverlays.size();
  }
};

namespace {

using Access = CorvaneMainProcessTestAccess;
using Line = LogCapture::Line;

// Keep-alive times in ticks of a 1 kHz counter.
constexpr int64_t Frequency = 1000;
constexpr int64_t Now = 5'000'000;

class HelperPagesTest : public MainProcessFixture {
 protected:
  HelperPagesTest() : MainProcessFixture(L"helper-pages") {
  }

  void Start(const std::string& configuration) {
    StartMainProcess(configuration);
  }
};

constexpr char NoPages[] = R"({"openvr": {"enabled": false}, "overlays": []})";

// The welcome page shows from the moment a VR output attached until ten
// seconds later, ten seconds exactly included; 0 means it was dismissed.
TEST_F(HelperPagesTest, WelcomePageShowsForTenSecondsAfterAVrOutputAttached) {
  Start(NoPages);
  struct Case {
    int64_t mShownSince;
    bool mShown;
  };
  const Case cases[] {
    {Now, true},
    {Now - 10 * Frequency - 1, false},
    {Now - 10 * Frequency, true},
    {0, false},
    {Now - 3 * Frequency, true},
    {Now - 60 * Frequency, false},
  };
  for (const auto& [shownSince, shown]: cases) {
    std::atomic_ref(mBlock.Block().mWelcomeShownSince).store(shownSince);
    Access::UpdateHelperPages(*mProcess, Now, Frequency, false);
    EXPECT_EQ(Hidden(0), !shown) << "shown since " << shownSince;
  }
}

// The adjust page is loaded again, with the curvature SteamVR offers, each
// time the flag changes, and only then.
TEST_F(HelperPagesTest, AdjustPageUrlFollowsTheCurvatureFlag) {
  Start(NoPages);
  CefRefPtr<FakeBrowser> browser {new FakeBrowser};
  Access::AdjustPage(*mProcess).OnAfterCreated(browser);
  auto& url = browser->mMainFrame->mUrl;
  const std::string adjust {"http://127.0.0.1:8080/ui/#/vrhelper/adjust?vr=true&curvatureSupported="};

  Access::UpdateHelperPages(*mProcess, Now, Frequency, true);
  EXPECT_EQ(url, adjust + "cylinder");
  url = "unchanged";
  Access::UpdateHelperPages(*mProcess, Now, Frequency, true);
  EXPECT_EQ(url, "unchanged");
  Access::UpdateHelperPages(*mProcess, Now, Frequency, false);
  EXPECT_EQ(url, adjust + "none");
  Access::UpdateHelperPages(*mProcess, Now, Frequency, true);
  EXPECT_EQ(url, adjust + "cylinder");
}

// The watcher follows the configuration file's folder: a change of any
// other file there is not a change of the configuration.
TEST_F(HelperPagesTest, AChangeOfAnotherFileInTheFolderIsIgnored) {
  Start(NoPages);
  const Line reloading {"Info", "\u2139\uFE0F Configuration file changed, reloading"};
  LogCapture log;
  Access::FileChanged(*mProcess, L"other.json");
  Access::FileChanged(*mProcess, L"config.json.tmp");
  EXPECT_THAT(log.Lines(), testing::Not(testing::Contains(reloading)));
  Access::FileChanged(*mProcess, L"config.json");
  EXPECT_THAT(log.Lines(), testing::Contains(reloading));
}

// Pages beyond the block's last slot are left out: those that fit take
// every user slot, one warning says how many are left out, and nothing is
// written past the block.
TEST_F(HelperPagesTest, MorePagesThanSlotsPlacesThoseThatFitAndWarnsOnce) {
  constexpr size_t Enabled = 127;
  constexpr size_t UserSlots = 124;
  std::string configuration {R"({"openvr": {"enabled": false}, "overlays": [)"};
  for (size_t page = 0; page < Enabled + 1; ++page) {
    configuration += (page ? "," : "") + std::string {R"({"id": "p)"} + std::to_string(page)
      + R"(", "uri": "https://page.test/)" + std::to_string(page) + R"(")"
      + (page == 2 ? R"(, "enabled": false)" : "") + "}";
  }
  configuration += "]}";
  std::memset(mBlock.Extra(), 0xA5, TestBlock::ExtraSize);

  LogCapture log;
  Start(configuration);

  EXPECT_EQ(mBlock.Block().mOverlayCount, 128u);
  EXPECT_EQ(Access::PageCount(*mProcess), UserSlots);
  for (size_t slot = 4; slot < 128; ++slot) {
    EXPECT_NE(mBlock.Block().mOverlays[slot].mId, 0u) << slot;
  }
  const Line warning {
    "Warning",
    "\u26A0\uFE0F WARNING: 127 overlays are enabled, but only 124 fit in shared memory; the other 3 "
    "are not shown"};
  const auto lines = log.Lines();
  EXPECT_EQ(std::ranges::count(lines, warning), 1);
  const auto extra = static_cast<const uint8_t*>(mBlock.Extra());
  EXPECT_TRUE(std::all_of(extra, extra + TestBlock::ExtraSize, [](uint8_t byte) { return byte == 0xA5; }));
}

}// namespace
