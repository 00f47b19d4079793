// Real pages through the stand-in, driven as the host drives CEF.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CefTestApp.h"

namespace {

// rgba(255, 0, 0, 0.5) premultiplied, as B, G, R, A bytes.
constexpr uint32_t kHalfRed = 0x80800000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;

bool AllPixelsAre(const TestFrame& frame, uint32_t pixel) {
  for (const uint32_t value : frame.mPixels) {
    if (value != pixel) {
      return false;
    }
  }
  return true;
}

// Waits for a frame whose centre pixel is `pixel`; returns its index.
size_t WaitForFrameShowing(const CefRefPtr<TestClient>& client, uint32_t pixel, size_t from = 0) {
  size_t found = SIZE_MAX;
  RunUntil([&] {
    const auto& frames = client->Frames();
    for (size_t i = from; i < frames.size(); ++i) {
      if (frames[i].At(frames[i].mWidth / 2, frames[i].mHeight / 2) == pixel) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

class CefBrowserTest : public testing::TestWithParam<bool> {};

TEST_P(CefBrowserTest, SolidHalfTransparentPagePaintsItsPremultipliedPixelsAtTheViewSize) {
  const bool sharedTexture = GetParam();
  auto client = CreateTestBrowser(TestPageUrl("solid.html"), 320, 200, sharedTexture);
  const size_t index = WaitForFrameShowing(client, kHalfRed);
  ASSERT_NE(index, SIZE_MAX);
  const TestFrame& frame = client->Frames()[index];
  EXPECT_EQ(frame.mAccelerated, sharedTexture);
  EXPECT_EQ(frame.mWidth, 320);
  EXPECT_EQ(frame.mHeight, 200);
  ASSERT_EQ(frame.mPixels.size(), 320u * 200u);
  EXPECT_TRUE(AllPixelsAre(frame, kHalfRed));
  if (sharedTexture) {
    EXPECT_EQ(frame.mInfo.format, CEF_COLOR_TYPE_BGRA_8888);
    EXPECT_EQ(frame.mInfo.extra.visible_rect.x, 0);
    EXPECT_EQ(frame.mInfo.extra.visible_rect.y, 0);
    EXPECT_EQ(frame.mInfo.extra.source_size.width, 320);
    EXPECT_EQ(frame.mInfo.extra.source_size.height, 200);
  }
  CloseTestBrowser(client);
}

INSTANTIATE_TEST_SUITE_P(
  PaintRoads, CefBrowserTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "SharedTexture" : "Software";
  });

TEST(CefBrowser, PageChangingOnATimerGivesNewFramesAnIdlePageNone) {
  auto blinking = CreateTestBrowser(TestPageUrl("blinking.html"), 200, 100);
  auto idle = CreateTestBrowser(TestPageUrl("idle.html"), 200, 100);
  // Both colours keep coming back.
  size_t from = 0;
  for (int round = 0; round < 2; ++round) {
    from = WaitForFrameShowing(blinking, kGreen, from);
    ASSERT_NE(from, SIZE_MAX);
    from = WaitForFrameShowing(blinking, kRed, from);
    ASSERT_NE(from, SIZE_MAX);
  }
  const size_t shown = WaitForFrameShowing(idle, kBlue);
  ASSERT_NE(shown, SIZE_MAX);
  // Nothing changes on the idle page: no frame comes while the other page
  // keeps painting.
  const size_t idleFrames = idle->Frames().size();
  const size_t blinkingFrames = blinking->Frames().size();
  ASSERT_TRUE(RunUntil([&] { return blinking->Frames().size() >= blinkingFrames + 6; }));
  EXPECT_EQ(idle->Frames().size(), idleFrames);
  // A change of the idle page is its very next frame: none was on its way.
  ASSERT_TRUE(RunUntil([&] { return idle->FindMessage("context-created") != nullptr; }));
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("eval");
  message->GetArgumentList()->SetString(0, "document.documentElement.style.background = 'rgb(255, 255, 0)'");
  idle->Browser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  EXPECT_EQ(WaitForFrameShowing(idle, kYellow, idleFrames), idleFrames);
  CloseTestBrowser(blinking);
  CloseTestBrowser(idle);
}

TEST(CefBrowser, ResizeAndZoomGiveFramesOfTheNewSizeAndTheImpliedCssLayout) {
  auto client = CreateTestBrowser(TestPageUrl("layout.html"), 400, 300);
  // The page's numbers, each an int value.
  const auto reported = [&](int width, int height, int scale) {
    const auto intValue = [](int value) {
      const std::string text = std::to_string(value);
      return "IUD---- " + text + " " + text + " " + text + " false";
    };
    return RunUntil([&] {
      const auto& messages = client->Messages();
      return !messages.empty() && messages.back().mName == "report" &&
        messages.back().mStrings == std::vector<std::string> {intValue(width), intValue(height), intValue(scale)};
    });
  };
  // A frame of the size whose pixel at x = probe (in the 100 CSS pixel
  // square at the top left, or right of it) is `colour`.
  const auto frameShows = [&](int width, int height, int probe, uint32_t colour) {
    return RunUntil([&] {
      const auto& frames = client->Frames();
      return !frames.empty() && frames.back().mWidth == width && frames.back().mHeight == height &&
        frames.back().At(probe, 50) == colour && frames.back().At(width - 1, height - 1) == kGreen;
    });
  };
  EXPECT_TRUE(reported(400, 300, 100));
  EXPECT_TRUE(frameShows(400, 300, 99, kBlue));
  EXPECT_TRUE(frameShows(400, 300, 100, kGreen));

  client->SetViewSize(600, 450);
  client->Browser()->GetHost()->WasResized();
  EXPECT_TRUE(frameShows(600, 450, 100, kGreen));
  EXPECT_TRUE(reported(600, 450, 100));

  // Zoom 1.5 (level ln 1.5 / ln 1.2): the same pixels, a CSS layout 1.5
  // times smaller, each CSS pixel 1.5 pixels wide (the square now ends at
  // x = 150; the stand-in scales its edge).
  client->Browser()->GetHost()->SetZoomLevel(std::log(1.5) / std::log(1.2));
  EXPECT_TRUE(frameShows(600, 450, 140, kBlue));
  EXPECT_TRUE(frameShows(600, 450, 160, kGreen));
  EXPECT_TRUE(reported(400, 300, 150));
  EXPECT_NEAR(client->Browser()->GetHost()->GetZoomLevel(), 2.2239, 1e-3);

  client->Browser()->GetHost()->SetZoomLevel(0);
  EXPECT_TRUE(reported(600, 450, 100));
  EXPECT_TRUE(frameShows(600, 450, 100, kGreen));
  CloseTestBrowser(client);
}

TEST(CefBrowser, NativeFunctionsReachExecuteFromTheMainFrameAndAnIframe) {
  auto client = CreateTestBrowser(TestPageUrl("native.html"), 300, 200);
  // Until the main frame's report and the iframe's last one, without values:
  // whatever else the iframe sends comes before it.
  ASSERT_TRUE(RunUntil([&] {
    bool fromMain = false;
    bool iframeEnded = false;
    for (const auto& message : client->Messages()) {
      if (message.mName == "report") {
        fromMain = fromMain || message.mFromMainFrame;
        iframeEnded = iframeEnded || (!message.mFromMainFrame && message.mStrings.empty());
      }
    }
    return fromMain && iframeEnded;
  }));
  std::vector<const TestMessage*> reports;
  for (const auto& message : client->Messages()) {
    if (message.mName == "report") {
      reports.push_back(&message);
    }
  }
  // The main frame's first script called window.resizeTo(800, 600).
  const auto main = std::find_if(reports.begin(), reports.end(), [](auto* m) { return m->mFromMainFrame; });
  ASSERT_NE(main, reports.end());
  EXPECT_EQ((*main)->mStrings, (std::vector<std::string> {"IUD---- 800 800 800 false", "IUD---- 600 600 600 false"}));
  EXPECT_EQ((*main)->mFrameUrl, TestPageUrl("native.html"));
  std::vector<std::vector<std::string>> fromIframe;
  for (const auto* message : reports) {
    if (!message->mFromMainFrame) {
      fromIframe.push_back(message->mStrings);
      EXPECT_EQ(message->mFrameUrl, TestPageUrl("native-frame.html"));
    }
  }
  // As CEF types values made from V8: int for a 32-bit integer, uint for
  // one that fits 32 bits unsigned (both answer IsInt and IsUInt, with the
  // same bits), double for any other number; the integer getters give 0
  // for every other type and nothing is converted.
  const std::vector<std::vector<std::string>> expected {
    {"--D---- 0 0 11.7 false", "IUD---- -3 4294967293 -3 false", "IUD---- -2147483648 2147483648 2147483648 false",
     "--D---- 0 0 4294967297 false"},
    {"---S--- 0 0 0 false", "-----u- 0 0 0 false", "------n 0 0 0 false", "----B-- 0 0 0 true",
     "--D---- 0 0 -0 false", "--D---- 0 0 nan false"},
    {},
  };
  EXPECT_EQ(fromIframe, expected);
  CloseTestBrowser(client);
}

TEST(CefBrowser, MessageToTheRendererEvaluatesInTheHeldMainFrameContext) {
  auto client = CreateTestBrowser(TestPageUrl("idle.html"), 200, 100);
  const size_t blue = WaitForFrameShowing(client, kBlue);
  ASSERT_NE(blue, SIZE_MAX);
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("context-created") != nullptr; }));

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("eval");
  message->GetArgumentList()->SetString(0, "document.documentElement.style.background = 'rgb(255, 255, 0)'; 7 * 6");
  client->Browser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  EXPECT_FALSE(message->IsValid());
  EXPECT_NE(WaitForFrameShowing(client, kYellow, blue), SIZE_MAX);
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("eval-done") != nullptr; }));
  EXPECT_EQ(client->FindMessage("eval-done")->mStrings, std::vector<std::string> {"result IUD---- 42 42 42 false"});

  const size_t before = client->Messages().size();
  message = CefProcessMessage::Create("eval");
  message->GetArgumentList()->SetString(0, "notDefined()");
  client->Browser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("eval-done", before) != nullptr; }));
  EXPECT_EQ(
    client->FindMessage("eval-done", before)->mStrings,
    std::vector<std::string> {"exception Uncaught ReferenceError: notDefined is not defined"});

  // A result is typed as an argument is.
  const size_t beforeFraction = client->Messages().size();
  message = CefProcessMessage::Create("eval");
  message->GetArgumentList()->SetString(0, "21 / 2");
  client->Browser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("eval-done", beforeFraction) != nullptr; }));
  EXPECT_EQ(
    client->FindMessage("eval-done", beforeFraction)->mStrings,
    std::vector<std::string> {"result --D---- 0 0 10.5 false"});
  CloseTestBrowser(client);
}

TEST(CefBrowser, NavigatingReleasesTheOldContextAndCreatesANewOne) {
  auto client = CreateTestBrowser(TestPageUrl("idle.html"), 200, 100);
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("context-created") != nullptr; }));
  EXPECT_EQ(client->FindMessage("context-created")->mStrings, std::vector<std::string> {TestPageUrl("idle.html")});
  const size_t before = client->Messages().size();

  client->Browser()->GetMainFrame()->LoadURL(TestPageUrl("second.html"));
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("context-created", before) != nullptr; }));
  const TestMessage* released = client->FindMessage("context-released", before);
  ASSERT_NE(released, nullptr);
  EXPECT_TRUE(released->mFromMainFrame);
  EXPECT_LT(released, client->FindMessage("context-created", before));
  EXPECT_EQ(client->FindMessage("context-created", before)->mStrings, std::vector<std::string> {TestPageUrl("second.html")});
  EXPECT_NE(WaitForFrameShowing(client, kYellow), SIZE_MAX);
  EXPECT_TRUE(RunUntil([&] { return client->Browser()->GetMainFrame()->GetURL() == TestPageUrl("second.html"); }));

  // The new context is the held one.
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("eval");
  message->GetArgumentList()->SetString(0, "location.pathname.endsWith('/second.html') ? 1 : 0");
  client->Browser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  ASSERT_TRUE(RunUntil([&] { return client->FindMessage("eval-done") != nullptr; }));
  EXPECT_EQ(client->FindMessage("eval-done")->mStrings, std::vector<std::string> {"result IUD---- 1 1 1 false"});
  CloseTestBrowser(client);
}

TEST(CefBrowser, ClosingEndsWithOnBeforeCloseAndDropsCefsReferences) {
  auto client = CreateTestBrowser(TestPageUrl("idle.html"), 200, 100);
  CefRefPtr<CefBrowser> browser = client->Browser();
  EXPECT_GT(browser->GetIdentifier(), 0);
  EXPECT_TRUE(browser->GetHost()->GetClient() == client.get());
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client->Closed(); }));
  EXPECT_FALSE(browser->IsValid());
  EXPECT_TRUE(RunUntil([&] { return client->HasOneRef(); }));
}

}// namespace
