// Real pages through CEF: the render-process bridge in CEF's render process,
// the page's client and render handler in this one, and the frames they
// publish read back by the layer's rules.

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PagesCefHarness.h"

namespace {

using testing::ElementsAre;

constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Green = 0xFF00FF00;
constexpr uint32_t Blue = 0xFF0000FF;
constexpr uint32_t Yellow = 0xFFFFFF00;
constexpr uint32_t Black = 0xFF000000;

// A frame of this size whose every texel is `texel`.
auto Shows(uint32_t width, uint32_t height, uint32_t texel) {
  return [=](const PublishedFrame& frame) {
    return frame.mWidth == width && frame.mHeight == height
      && std::ranges::all_of(frame.mTexels, [&](uint32_t t) { return t == texel; });
  };
}

// The host's Verbose lines about resizes.
std::vector<std::string> ResizeLines(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line: log.Lines()) {
    if (line.text.starts_with("Was resized")) {
      lines.push_back(line.text);
    }
  }
  return lines;
}

// A page's resize through the bridge, and what the host makes of it.
struct ResizeCase {
  const char* mName;
  const char* mPage;
  float mResolutionScale;
  // The frames once the page is resized, and the size the host was told.
  std::function<bool(const PublishedFrame&)> mFrame;
  const char* mResizedTo;
  // What the render process refuses on the way, if anything.
  const char* mRefusal;
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
  *out << c.mName;
}

class PagesResizeTest : public testing::TestWithParam<ResizeCase> {};

TEST_P(PagesResizeTest, ResizesAsThePageAsks) {
  const auto& resize = GetParam();
  LogCapture log;
  PageEnvironment environment;
  environment.mTopLevel.resolutionScale = resize.mResolutionScale;
  HostedPage page {environment, TestPageUrl(resize.mPage)};

  EXPECT_TRUE(page.WaitForFrame(resize.mFrame));
  EXPECT_THAT(
    ResizeLines(log),
    ElementsAre("Was resized: " + std::string {resize.mResizedTo} + ": " + TestPageUrl(resize.mPage)));
  if (resize.mRefusal) {
    const LogCapture::Line refused {"Error", resize.mRefusal};
    EXPECT_TRUE(RunUntil([&] {
      const auto lines = LogCapture::ReadLines(RendererLogPath());
      return std::ranges::find(lines, refused) != lines.end();
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(
  Pages,
  PagesResizeTest,
  testing::Values(
    // A page that calls window.resizeTo(800, 600) in its first script gets a
    // view of 800 × 600 times the scale; the next frames have that size.
    ResizeCase {"ResizeToInTheFirstScript", "resize.html", 1.5f, Shows(1200, 900, Green), "800x600", nullptr},
    // A call with one argument is refused in the render process and sends
    // nothing: the good call after it is the only resize the host sees.
    ResizeCase {
      "CallWithOneArgument",
      "resize-one-argument.html",
      1,
      Shows(900, 700, Blue),
      "900x700",
      "\u26A0\uFE0F ERROR: Invalid number of arguments to CorvaneVRNative_resizeTo: 1"},
    // An iframe's own window.resizeTo keeps its usual meaning; the bridge's
    // resizeTo from the iframe resizes the page.
    ResizeCase {
      "IframeKeepsItsOwnResizeTo",
      "iframe.html",
      1,
      [](const PublishedFrame& frame) {
        return frame.mWidth == 640 && frame.mHeight == 480 && frame.At(639, 479) == Blue;
      },
      "640x480",
      nullptr}),
  [](const testing::TestParamInfo<ResizeCase>& info) { return info.param.mName; });

// The view of a page resized at the resolution scale 1.5 is that much
// larger, and its zoom level gives its layout the size the page asked for.
TEST(PagesThroughCefTest, ResizeAtAScaleZoomsTheLayout) {
  PageEnvironment environment;
  environment.mTopLevel.resolutionScale = 1.5f;
  HostedPage page {environment, TestPageUrl("resize.html")};

  EXPECT_TRUE(page.WaitForFrame(Shows(1200, 900, Green)));
  EXPECT_NEAR(page.Browser()->GetHost()->GetZoomLevel(), 2.2239, 1e-3);
  CefRect rect;
  page.Client().GetRenderHandler()->GetViewRect(page.Browser(), rect);
  EXPECT_EQ(rect, CefRect(0, 0, 1200, 900));
}

// The host's Warning lines.
std::vector<std::string> WarningLines(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line: log.Lines()) {
    if (line.level == "Warning") {
      lines.push_back(line.text);
    }
  }
  return lines;
}

// CEF ends the host when a view is empty. Requests for an empty view, and
// those CEF turns into one (its integer of a fraction or a string is 0), are
// refused with one Warning each; a call with one argument is refused in the
// render process. The host keeps running and the page keeps its size.
// (Before these requests were refused, the first of them ended the test
// program here as it ends the host.)
TEST(PagesThroughCefTest, RefusedResizesKeepTheHostAndTheSize) {
  LogCapture log;
  PageEnvironment environment;
  const auto url = TestPageUrl("resize-refused.html");
  HostedPage page {environment, url};

  EXPECT_TRUE(page.WaitForFrame(Shows(801, 601, Blue)));
  const auto refused = [&](const char* size) {
    return fmt::format("\u26A0\uFE0F WARNING: Refused to resize to {}, keeping 801x601: {}", size, url);
  };
  ASSERT_TRUE(RunUntil([&] { return WarningLines(log).size() >= 4; }));
  EXPECT_THAT(
    WarningLines(log),
    ElementsAre(refused("0x0"), refused("-1x5"), refused("0x300"), refused("0x0")));
  const LogCapture::Line oneArgument {
    "Error", "\u26A0\uFE0F ERROR: Invalid number of arguments to CorvaneVRNative_resizeTo: 1"};
  EXPECT_TRUE(RunUntil([&] {
    const auto lines = LogCapture::ReadLines(RendererLogPath());
    return std::ranges::find(lines, oneArgument) != lines.end();
  }));

  CefRect rect;
  page.Client().GetRenderHandler()->GetViewRect(page.Browser(), rect);
  EXPECT_EQ(rect, CefRect(0, 0, 801, 601));
  EXPECT_THAT(ResizeLines(log), ElementsAre("Was resized: 801x601: " + url));
  // The page goes on at that size.
  page.Client().SetEditMode(OverlayEditMode::Adjust);
  EXPECT_TRUE(page.WaitForFrame(Shows(801, 601, Green)));
}

// Pages share a render process: a request goes to the page that asked, not
// to the page made last.
TEST(PagesThroughCefTest, ResizeRequestReachesThePageThatAsked) {
  LogCapture log;
  PageEnvironment askingEnvironment;
  const auto url = TestPageUrl("resize-on-editmode.html");
  HostedPage asking {askingEnvironment, url};
  // Each page shows its colour once its script listens for highlights.
  ASSERT_TRUE(asking.WaitForFrame(Shows(1024, 768, Blue)));
  PageEnvironment otherEnvironment;
  HostedPage other {otherEnvironment, TestPageUrl("editmode.html")};
  ASSERT_TRUE(other.WaitForFrame(Shows(1024, 768, Black)));

  asking.Client().SetEditMode(OverlayEditMode::Position);
  EXPECT_TRUE(asking.WaitForFrame(Shows(720, 540, Green)));
  EXPECT_THAT(ResizeLines(log), ElementsAre("Was resized: 720x540: " + url));
  CefRect rect;
  other.Client().GetRenderHandler()->GetViewRect(other.Browser(), rect);
  EXPECT_EQ(rect, CefRect(0, 0, 1024, 768));
}

// Each highlight reaches the page as its "corvanevr/editmode" event, which
// the page shows in its colour; an unknown one reaches its console instead.
TEST(PagesThroughCefTest, EditModeHighlightsReachThePage) {
  PageEnvironment environment;
  HostedPage page {environment, TestPageUrl("editmode.html")};
  // Black once the page listens for highlights.
  ASSERT_TRUE(page.WaitForFrame(Shows(1024, 768, Black)));

  struct Step {
    OverlayEditMode mMode;
    uint32_t mTexel;
  };
  const Step steps[] {
    {OverlayEditMode::Position, Red},
    {OverlayEditMode::Adjust, Green},
    {OverlayEditMode::Normal, Blue},
    {static_cast<OverlayEditMode>(7), Yellow},
  };
  for (const auto& [mode, texel]: steps) {
    SCOPED_TRACE(static_cast<int>(mode));
    page.Client().SetEditMode(mode);
    EXPECT_TRUE(page.WaitForFrame(Shows(1024, 768, texel)));
  }
}

}// namespace
