// The system's main job on this machine, end to end and in separate
// processes: the host (or the demo publisher in its place) publishes pages
// through the shared block, the demo game runs over the demo runtime with
// the layer loaded as the OpenXR loader loads it, and the test looks at what
// the runtime composed and at the game's frame log while the host comes and
// goes.

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <wil/result.h>

#include <ChildProcess.h>
#include <PerformanceCounter.h>
#include <Pose.h>
#include <SharedMemoryMapping.h>
#include <WaitUntil.h>

#include "DemoPages.h"
#include "EyeProjection.h"
#include "HeadTracker.h"
#include "PngFile.h"

namespace {

// Turned to the right far enough that the gaze misses the world-locked page
// by half a metre, which fades it part of the way.
constexpr float HeadYawDegrees = -40;
constexpr uint32_t EyeSize = 480;
// Half the headset's rate leaves more of the machine to the tests that run
// alongside.
constexpr uint32_t FrameRate = 45;
constexpr uint64_t ScreenshotInterval = 15;
// Waits that end within a second on an idle machine.
constexpr auto Patience = std::chrono::seconds {90};

std::filesystem::path ProgramFolder() {
  return std::filesystem::path {TestProgramPath()}.parent_path();
}

// The host's pages: one plain colour each, from the first user slot on. The
// game looks to the right of both, far enough from the second that its
// gaze fades it part of the way.
struct HostPage {
  const char* mColour;
  Vector3 mPosition;
  float mYaw;
  float mWidth;
  float mAlpha;
  std::optional<GazeFade> mFade;
};
constexpr std::array HostPages {
  HostPage {"3060c0", {0.6f, -0.1f, -1.0f}, 0.0f, 0.3f, 0.8f, std::nullopt},
  HostPage {"c08020", {0.35f, 0.1f, -1.3f}, 0.3f, 0.4f, 1.0f, GazeFade {0.1f, 0.9f, 0.2f}},
};
const std::filesystem::path HostProgram {CORVANE_VR_EXE};
constexpr std::array HostSlots {
  IPC::SharedMemory::HelperOverlayCount,
  IPC::SharedMemory::HelperOverlayCount + 1,
};

std::string HostConfiguration(bool openXREnabled) {
  std::string overlays;
  for (const auto& page: HostPages) {
    if (!overlays.empty()) {
      overlays += ",";
    }
    overlays += fmt::format(
      R"({{"id": "page-{}", "uri": "file://{}?colour={}", "alpha": {},)"
      R"( "pose": {{"position": [{}, {}, {}], "orientation": [0, {}, 0]}},)"
      R"( "physicalSize": {{"dimension": "Width", "length": {}}})",
      page.mColour, CORVANE_COLOUR_PAGE, page.mColour, page.mAlpha,
      page.mPosition.x, page.mPosition.y, page.mPosition.z, page.mYaw, page.mWidth);
    if (page.mFade) {
      overlays += fmt::format(
        R"(, "fadeOut": {{"startDistance": {}, "endDistance": {}, "minimumAlpha": {}}})",
        page.mFade->mStartDistance, page.mFade->mEndDistance, page.mFade->mMinimumAlpha);
    }
    overlays += "}";
  }
  return fmt::format(
    R"({{"openxr": {{"enabled": {}}}, "openvr": {{"enabled": false}},)"
    R"( "showWelcomeOverlay": false, "overlays": [{}]}})",
    openXREnabled, overlays);
}

// Everything but the page's top-left corner, where a square changes at
// every frame, with room for filtering at the edges.
bool IsPlainHostPage(float u, float v) {
  return u > 0.03f && u < 0.97f && v > 0.03f && v < 0.97f && (u > 0.2f || v > 0.2f);
}

// One line of the game's frame log.
struct FrameRow {
  uint64_t mFrame {};
  int64_t mSubmitTime {};
  std::string mResult;
  uint32_t mLayers {};
  uint32_t mQuads {};

  bool PassedThrough() const {
    return mLayers == 1 && mQuads == 0;
  }
};

// The complete lines so far; the game may be writing the next one.
std::vector<FrameRow> ReadFrameLog(const std::filesystem::path& path) {
  std::ifstream file {path, std::ios::binary};
  std::stringstream text;
  text << file.rdbuf();
  std::vector<FrameRow> rows;
  std::string line;
  std::getline(text, line);
  while (std::getline(text, line) && !text.eof()) {
    std::vector<std::string> fields;
    std::stringstream fieldText {line};
    for (std::string field; std::getline(fieldText, field, ',');) {
      fields.push_back(field);
    }
    if (fields.size() != 8) {
      throw std::runtime_error("Malformed frame log line: " + line);
    }
    rows.push_back({
      std::stoull(fields[0]),
      std::stoll(fields[1]),
      fields[5],
      static_cast<uint32_t>(std::stoul(fields[6])),
      static_cast<uint32_t>(std::stoul(fields[7])),
    });
  }
  return rows;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency {};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// The pose of the game's head, which stands still in these runs.
Pose HeadPose() {
  return HeadTracker {{HeadYawDegrees, false}, 0}.HeadPose(0);
}

// Where a page lies in LOCAL space. The stage lies 1.22 m below the seated
// head, so the layer's reference for world-locked pages is the identity.
Pose PagePose(const DemoPage& page) {
  return page.mHeadLocked ? PoseMultiply(HeadPose(), page.mPose) : page.mPose;
}

Vector3 PagePoint(const DemoPage& page, float u, float v) {
  return TransformPoint(
    PagePose(page), {(u - 0.5f) * page.mWidth, (0.5f - v) * page.mHeight, 0});
}

// The layer fades by the gaze of the head, with head-locked pages never
// fading in this demo.
float PageAlpha(const DemoPage& page) {
  if (!page.mFade) {
    return page.mAlpha;
  }
  const auto distance
    = GazeDistanceToOverlay(HeadPose(), PagePose(page), page.mWidth, page.mHeight);
  return GazeFadedAlpha(page.mAlpha, distance, *page.mFade);
}

float SrgbToLinear(float value) {
  return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float value) {
  return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1 / 2.4f) - 0.055f;
}

// A page's colour over the game's pixel as the road composes it: the layer
// multiplies the page's bytes by the opacity into an sRGB swapchain, and
// the runtime blends that premultiplied image over the game's on linear
// values.
uint32_t Composite(uint32_t page, uint32_t background, float alpha) {
  uint32_t result = 0xff000000;
  for (int shift = 0; shift < 24; shift += 8) {
    const auto stored = std::round(static_cast<float>((page >> shift) & 0xff) * alpha) / 255;
    const auto under = static_cast<float>((background >> shift) & 0xff) / 255;
    const auto linear = SrgbToLinear(stored) + SrgbToLinear(under) * (1 - alpha);
    const auto encoded = std::round(LinearToSrgb(std::min(linear, 1.0f)) * 255);
    result |= static_cast<uint32_t>(encoded) << shift;
  }
  return result;
}

bool Near(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const auto a = static_cast<int>((actual >> shift) & 0xff);
    const auto e = static_cast<int>((expected >> shift) & 0xff);
    if (std::abs(a - e) > tolerance) {
      return false;
    }
  }
  return true;
}

class DemoEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SharedMemoryMapping::OpenExisting()) << "a block is left over";
    mOutput = ProgramFolder() / L"end-to-end"
      / testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(mOutput);
    std::filesystem::create_directories(mOutput);
  }

  void StartGame() {
    mGame.emplace(
      ProgramFolder() / L"corvane_demo_game.exe",
      std::vector<std::wstring> {
        L"--seconds", L"600",
        L"--output", mOutput.native(),
        L"--eye-size", std::to_wstring(EyeSize),
        L"--rate", std::to_wstring(FrameRate),
        L"--screenshot-every", std::to_wstring(ScreenshotInterval),
        L"--head-yaw", std::to_wstring(HeadYawDegrees),
      });
  }

  // Returns once the publisher has its block set up and alive; the test
  // keeps the block open from then on, so that it outlives a killed
  // publisher as it would outlive a killed host in the game's process.
  void StartPublisher(const std::vector<std::wstring>& args = {}) {
    mPublisher.emplace(ProgramFolder() / L"corvane_demo_publisher.exe", args);
    ASSERT_TRUE(WaitForFeeder(*mPublisher, [](const IPC::SharedMemory&) { return true; }))
      << "the publisher did not start";
  }

  void StopPublisher() {
    ChildProcess stop {ProgramFolder() / L"corvane_demo_publisher.exe", {L"--stop"}};
    ASSERT_EQ(stop.Wait(), 0u);
    ASSERT_EQ(mPublisher->Wait(), 0u);
  }

  // Returns once the host has loaded its pages and each has published
  // frames; the block stays open as with the publisher.
  void StartHost(const std::filesystem::path& config, std::span<const size_t> slots) {
    mHost.emplace(HostProgram, std::vector<std::wstring> {L"--config", config.native()});
    ASSERT_TRUE(WaitForFeeder(*mHost, [slots](const IPC::SharedMemory& block) {
      // A few frames in, each page shows what its script drew.
      return std::ranges::all_of(slots, [&block](size_t slot) {
        return std::atomic_ref(block.mOverlays[slot].mFrameCount).load() > 3;
      });
    })) << "the host did not publish its pages";
  }

  // Whether `feeder` owns the block, keeps it alive and `ready` holds.
  bool WaitForFeeder(
    const ChildProcess& feeder,
    const std::function<bool(const IPC::SharedMemory&)>& ready) {
    const auto process = GetProcessId(feeder.Handle());
    return WaitUntil([&] {
      if (!mBlock.Get()) {
        if (auto mapping = SharedMemoryMapping::OpenExisting()) {
          mBlock = std::move(*mapping);
        }
      }
      const auto block = mBlock.Get();
      return block && block->mFeederProcessId == process && block->mKeepAliveTime != 0
        && ready(*block);
    });
  }

  // Kills the host's side, which leaves its block as it was: every frame
  // that the game hands on more than a second after the last keep-alive
  // stamp goes out as the game submitted it. Returns the last frame seen.
  uint64_t KillAndExpectPassThrough(ChildProcess& feeder) {
    feeder.Kill();
    const auto lastStamp = mBlock.Get()->mKeepAliveTime;
    const auto stale = lastStamp + PerformanceFrequency();
    auto rows = ReadFrameLog(mOutput / L"frames.csv");
    const auto killed = rows.back().mFrame;
    rows = WaitForFrame(killed, [stale](const FrameRow& row) { return row.mSubmitTime > stale; });
    for (const auto& row: rows) {
      if (row.mSubmitTime > stale) {
        EXPECT_TRUE(row.PassedThrough()) << "frame " << row.mFrame;
      }
    }
    return rows.back().mFrame;
  }

  // The frames with screenshots after `from`, which all passed through,
  // are the game's own image.
  void ExpectPassThroughFrom(uint64_t from, const std::array<PngImage, 2>& game) {
    const auto screenshot = WaitForScreenshot(from, [](const FrameRow&) { return true; });
    const auto rows = WaitForFrame(screenshot, [](const FrameRow&) { return true; });
    for (const auto& row: rows) {
      if (row.mFrame > from) {
        EXPECT_TRUE(row.PassedThrough()) << "frame " << row.mFrame;
      }
    }
    const auto unchanged = Screenshot(screenshot);
    for (size_t eye = 0; eye < unchanged.size(); ++eye) {
      EXPECT_EQ(unchanged[eye].mPixels, game[eye].mPixels) << "eye " << eye;
    }
  }

  // The game ran on throughout, one frame after the other (each wait found
  // frames later than the one before), and the runtime accepted every one
  // of them.
  void ExpectEveryFrameAccepted() const {
    const auto rows = ReadFrameLog(mOutput / L"frames.csv");
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].mFrame, i + 1);
      EXPECT_EQ(rows[i].mResult, "XR_SUCCESS") << "frame " << rows[i].mFrame;
      if (i > 0) {
        EXPECT_GT(rows[i].mSubmitTime, rows[i - 1].mSubmitTime);
      }
    }
  }

  // The host's pages as its slots describe them: where the configuration
  // put them, their height from the pages' aspect ratio.
  std::vector<DemoPage> PublishedHostPages() const {
    std::vector<DemoPage> pages;
    for (size_t i = 0; i < HostPages.size(); ++i) {
      const auto& page = HostPages[i];
      const auto& slot = mBlock.Get()->mOverlays[HostSlots[i]];
      EXPECT_EQ(slot.mPose.position.x, page.mPosition.x);
      EXPECT_EQ(slot.mPose.position.y, page.mPosition.y);
      EXPECT_EQ(slot.mPose.position.z, page.mPosition.z);
      EXPECT_EQ(slot.mWidth, page.mWidth);
      pages.push_back({
        .mSlot = HostSlots[i],
        .mColor = 0xff000000 | std::stoul(page.mColour, nullptr, 16),
        .mPose = slot.mPose,
        .mWidth = slot.mWidth,
        .mHeight = slot.mHeight,
        .mAlpha = page.mAlpha,
        .mHeadLocked = false,
        .mFade = page.mFade,
      });
    }
    return pages;
  }

  uint64_t LastFrame() const {
    return ReadFrameLog(mOutput / L"frames.csv").back().mFrame;
  }

  // The last frame that the game handed to the layer at or before `time`,
  // a performance-counter value: the layer met every later frame after that
  // moment. The log may not yet hold a frame that the layer has already
  // seen, so this waits for a frame handed on after `time`.
  uint64_t LastFrameSubmittedBy(int64_t time) {
    const auto later = [time](const FrameRow& row) { return row.mSubmitTime > time; };
    const auto rows = WaitForFrame(0, later);
    const auto first = std::ranges::find_if(rows, later);
    return first == rows.end() ? LastFrame() : first->mFrame - 1;
  }

  static bool WaitUntil(const std::function<bool()>& condition) {
    return ::WaitUntil(condition, Patience, std::chrono::milliseconds {100});
  }

  // The frame log once a frame after `after` satisfies `condition`.
  std::vector<FrameRow> WaitForFrame(
    uint64_t after,
    const std::function<bool(const FrameRow&)>& condition) {
    std::vector<FrameRow> rows;
    const auto found = WaitUntil([&] {
      rows = ReadFrameLog(mOutput / L"frames.csv");
      return std::ranges::any_of(rows, [&](const FrameRow& row) {
        return row.mFrame > after && condition(row);
      });
    });
    EXPECT_TRUE(found) << "no such frame after frame " << after << " of " << rows.size();
    return rows;
  }

  // The first frame after `after` whose composed images were written and
  // that satisfies `condition`.
  uint64_t WaitForScreenshot(
    uint64_t after,
    const std::function<bool(const FrameRow&)>& condition) {
    const auto isScreenshot = [&](const FrameRow& row) {
      return row.mFrame % ScreenshotInterval == 0 && condition(row);
    };
    const auto rows = WaitForFrame(after, isScreenshot);
    for (const auto& row: rows) {
      if (row.mFrame > after && isScreenshot(row)) {
        return row.mFrame;
      }
    }
    return 0;
  }

  // The runtime writes them in the background; each appears once complete.
  // It renames a finished file into place, and until the rename has let go
  // of the file, opening it is a sharing violation.
  std::array<PngImage, 2> Screenshot(uint64_t frame) const {
    const auto name = [this, frame](const wchar_t* eye) {
      return mOutput / (L"frame-" + std::wstring(6 - std::to_wstring(frame).size(), L'0')
                        + std::to_wstring(frame) + L"-" + eye + L".png");
    };
    std::array<PngImage, 2> images;
    EXPECT_TRUE(WaitUntil([&] {
      if (!std::filesystem::exists(name(L"left")) || !std::filesystem::exists(name(L"right"))) {
        return false;
      }
      try {
        images = {ReadPngFile(name(L"left")), ReadPngFile(name(L"right"))};
        return true;
      } catch (const wil::ResultException& error) {
        if (error.GetErrorCode() != HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) {
          throw;
        }
        return false;
      }
    })) << "no images of frame " << frame;
    return images;
  }

  // Each page's plain inside (where `isPlain` holds) shows its colour at its
  // opacity over the game's image, and the game's image is left alone just
  // outside it.
  static void ExpectPages(
    std::span<const DemoPage> pages,
    const std::function<bool(float u, float v)>& isPlain,
    const std::array<PngImage, 2>& composed,
    const std::array<PngImage, 2>& game) {
    const auto views = HeadTracker {{HeadYawDegrees, false}, 0}.Views(0);
    for (size_t eye = 0; eye < views.size(); ++eye) {
      SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
      const EyeProjection projection {views[eye]};
      const auto& image = composed[eye];
      // None for a point outside the eye's image.
      const auto pixel
        = [&](const PngImage& from, const Vector3& point) -> std::optional<uint32_t> {
        const auto at = projection.ToPixel(point, from.mWidth, from.mHeight);
        if (!at || at->x < 0 || at->y < 0 || at->x >= static_cast<float>(from.mWidth)
            || at->y >= static_cast<float>(from.mHeight)) {
          return std::nullopt;
        }
        const auto x = static_cast<size_t>(at->x);
        const auto y = static_cast<size_t>(at->y);
        return from.mPixels.at(y * from.mWidth + x);
      };
      for (const auto& page: pages) {
        SCOPED_TRACE(testing::Message() << "slot " << page.mSlot);
        const auto alpha = PageAlpha(page);
        size_t checked = 0;
        size_t mismatches = 0;
        for (float v = 0.05f; v < 1; v += 0.1f) {
          for (float u = 0.05f; u < 1; u += 0.1f) {
            if (!isPlain(u, v)) {
              continue;
            }
            const auto point = PagePoint(page, u, v);
            const auto under = pixel(game[eye], point);
            ASSERT_TRUE(under) << "the page leaves the eye's image at " << u << ", " << v;
            const auto expected = Composite(page.mColor, *under, alpha);
            mismatches += !Near(*pixel(image, point), expected, 4);
            ++checked;
          }
        }
        EXPECT_GT(checked, 20u);
        EXPECT_EQ(mismatches, 0u) << "of " << checked << " points inside";
        for (const auto& [u, v]: {std::pair {-0.1f, 0.5f}, {1.1f, 0.5f}, {0.5f, -0.2f}, {0.5f, 1.2f}}) {
          const auto point = PagePoint(page, u, v);
          if (const auto under = pixel(game[eye], point)) {
            EXPECT_TRUE(Near(*pixel(image, point), *under, 1)) << "outside at " << u << ", " << v;
          }
        }
      }
    }
  }

  std::filesystem::path mOutput;
  SharedMemoryMapping mBlock;
  std::optional<ChildProcess> mPublisher;
  std::optional<ChildProcess> mHost;
  std::optional<ChildProcess> mGame;
};

TEST_F(DemoEndToEndTest, PagesAppearAndThePublisherComesAndGoesWithoutCostingAFrame) {
  StartGame();
  // Without a block the layer passes the game's frames through: they are
  // the game's own image.
  const auto alone = WaitForScreenshot(0, &FrameRow::PassedThrough);
  const auto game = Screenshot(alone);

  StartPublisher();
  const auto composed = WaitForScreenshot(alone, [](const FrameRow& row) {
    return row.mQuads == DemoPages::Pages().size();
  });
  ExpectPages(DemoPages::Pages(), &DemoPages::IsPlain, Screenshot(composed), game);

  const auto passedThrough = KillAndExpectPassThrough(*mPublisher);

  // A new publisher takes the stale block over, and the layer attaches to
  // it.
  StartPublisher();
  const auto reattached = WaitForScreenshot(passedThrough, [](const FrameRow& row) {
    return row.mQuads == DemoPages::Pages().size();
  });
  ExpectPages(DemoPages::Pages(), &DemoPages::IsPlain, Screenshot(reattached), game);

  // A publisher that ends normally zeroes its block, which turns OpenXR
  // off; so does one that publishes with OpenXR disabled. Either way the
  // game's frames go out as the game drew them.
  StopPublisher();
  WaitForFrame(reattached, &FrameRow::PassedThrough);
  StartPublisher({L"--openxr-disabled"});
  // Its set-up turns OpenXR on and off again while it holds the block's
  // mutex; only then does it publish its pages' first frames into the
  // block that the stopped publisher zeroed.
  ASSERT_TRUE(WaitUntil([this] {
    return std::ranges::all_of(DemoPages::Pages(), [this](const DemoPage& page) {
      return std::atomic_ref(mBlock.Get()->mOverlays[page.mSlot].mFrameCount).load() > 0;
    });
  })) << "the publisher did not publish its pages";
  ExpectPassThroughFrom(LastFrameSubmittedBy(PerformanceCounterNow()), game);
  StopPublisher();

  ExpectEveryFrameAccepted();
}

TEST_F(DemoEndToEndTest, HostPagesAppearAndTheHostComesAndGoesWithoutCostingAFrame) {
  const auto configFolder = mOutput / L"configuration";
  std::filesystem::create_directories(configFolder);
  const auto config = configFolder / L"config.json";
  // Written in place, as an editor saves it: the host watches the file's
  // last-write time.
  const auto writeConfig = [&config](bool openXREnabled) {
    std::ofstream {config, std::ios::binary} << HostConfiguration(openXREnabled);
  };
  writeConfig(true);

  StartGame();
  const auto alone = WaitForScreenshot(0, &FrameRow::PassedThrough);
  const auto game = Screenshot(alone);

  StartHost(config, HostSlots);
  const auto pages = PublishedHostPages();
  const auto composed = WaitForScreenshot(LastFrame(), [](const FrameRow& row) {
    return row.mQuads == HostPages.size();
  });
  ExpectPages(pages, &IsPlainHostPage, Screenshot(composed), game);

  const auto passedThrough = KillAndExpectPassThrough(*mHost);

  // A new host takes the stale block over, and the layer attaches to it.
  StartHost(config, HostSlots);
  const auto reattached = WaitForScreenshot(std::max(passedThrough, LastFrame()), [](const FrameRow& row) {
    return row.mQuads == HostPages.size();
  });
  ExpectPages(PublishedHostPages(), &IsPlainHostPage, Screenshot(reattached), game);

  // The host reloads a changed configuration: with OpenXR disabled the
  // game's frames go out as the game drew them.
  writeConfig(false);
  ASSERT_TRUE(WaitUntil([this] {
    return !IPC::HasFlag(
      std::atomic_ref(mBlock.Get()->mFlags).load(), IPC::SharedMemoryFlags::OpenXREnabled);
  })) << "the host did not reload its configuration";
  ExpectPassThroughFrom(LastFrameSubmittedBy(PerformanceCounterNow()), game);

  ChildProcess stop {HostProgram, {L"--stop"}};
  EXPECT_EQ(stop.Wait(), 0u);
  EXPECT_EQ(mHost->Wait(), 0u);
  ExpectEveryFrameAccepted();
}

}// namespace
