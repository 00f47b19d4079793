#include <gmock/gmock.h>

#include <fmt/format.h>
#include <wil/result.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCefRenderHandler.h"
#include "DataFolders.h"
#include "FakeCefBrowser.h"
#include "KernelWaitWatch.h"
#include "LogCapture.h"
#include "PageTestSupport.h"

namespace {

using Microsoft::WRL::ComPtr;
using testing::ElementsAre;
using testing::Each;

constexpr uint32_t Width = 64;
constexpr uint32_t Height = 32;

class RenderHandlerTest : public testing::Test {
 protected:
  CefRefPtr<CorvaneCefRenderHandler> MakeHandler() {
    return new CorvaneCefRenderHandler(
      &mPage.mDXResources,
      &mPage.mTopLevel,
      &mPage.mOverlay,
      mPage.mMutex,
      &mPage.Slot(),
      nullptr);
  }

  // Paints one frame of the given size in the colour of `colourOf`.
  void Paint(CorvaneCefRenderHandler& handler, uint32_t width, uint32_t height, uint64_t colourOf) {
    const auto frame = mChromium.Make(width, height, FrameTexel(colourOf));
    handler.OnAcceleratedPaint(mBrowser, PET_VIEW, {}, frame.mInfo);
  }

  uint64_t FrameCount() const {
    return mPage.Slot().mFrameCount;
  }

  // The texels of the newest frame, read as the layer reads it.
  std::vector<uint32_t> NewestFrameTexels() {
    return mReader.ReadNewestFrame().mTexels;
  }

  PageEnvironment mPage;
  FrameReader mReader {GetCurrentProcess(), mPage.Slot()};
  ChromiumFrames mChromium;
  CefRefPtr<FakeBrowser> mBrowser {new FakeBrowser};
};

// Frame v goes to ring record v mod 3; records are created at their first
// frame, each with its own handle, and kept while the size stays.
TEST_F(RenderHandlerTest, FramesOneToFourLandInRecordsOneTwoZeroOne) {
  const auto handler = MakeHandler();
  const auto& slot = mPage.Slot();
  EXPECT_NE(slot.mFenceHandle, 0u);
  EXPECT_EQ(FrameCount(), 0u);

  std::vector<uint64_t> generations;
  for (uint64_t frame = 1; frame <= 4; ++frame) {
    Paint(*handler, Width, Height, frame);
    EXPECT_EQ(FrameCount(), frame);
    EXPECT_THAT(NewestFrameTexels(), Each(FrameTexel(frame))) << "frame " << frame;
  }
  for (const auto& record: slot.mFrames) {
    EXPECT_EQ(record.mGeneration, 1u);
    EXPECT_EQ(record.mWidth, Width);
    EXPECT_EQ(record.mHeight, Height);
    EXPECT_NE(record.mTextureHandle, 0u);
    EXPECT_NE(record.mCopyTime, 0);
  }
  EXPECT_NE(slot.mFrames[0].mTextureHandle, slot.mFrames[1].mTextureHandle);
  EXPECT_NE(slot.mFrames[1].mTextureHandle, slot.mFrames[2].mTextureHandle);
  // Frame 4's copy time is newer than frame 3's.
  EXPECT_GT(slot.mFrames[1].mCopyTime, slot.mFrames[0].mCopyTime);
}

// After a size change each record is made anew by the first frame that lands
// in it, one per frame, with its generation counted up; the others keep
// their size until then.
TEST_F(RenderHandlerTest, ResizeRecreatesOneRecordPerFrame) {
  const auto handler = MakeHandler();
  const auto& slot = mPage.Slot();
  for (uint64_t frame = 1; frame <= 3; ++frame) {
    Paint(*handler, Width, Height, frame);
  }
  struct Expected {
    uint64_t mGenerations[3];
    uint32_t mWidths[3];
  };
  const Expected expected[] {
    {{1, 2, 1}, {Width, 48, Width}},// frame 4 in record 1
    {{1, 2, 2}, {Width, 48, 48}},// frame 5 in record 2
    {{2, 2, 2}, {48, 48, 48}},// frame 6 in record 0
    {{2, 2, 2}, {48, 48, 48}},// frame 7: nothing made anew
  };
  for (uint64_t frame = 4; frame <= 7; ++frame) {
    Paint(*handler, 48, 40, frame);
    const auto& [generations, widths] = expected[frame - 4];
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(slot.mFrames[i].mGeneration, generations[i]) << "frame " << frame << ", record " << i;
      EXPECT_EQ(slot.mFrames[i].mWidth, widths[i]) << "frame " << frame << ", record " << i;
    }
    EXPECT_THAT(NewestFrameTexels(), Each(FrameTexel(frame))) << "frame " << frame;
  }
}

// A texture that cannot be opened costs its frame but not its number; the
// warning comes once per process.
TEST_F(RenderHandlerTest, FailedOpenKeepsTheFrameNumber) {
  LogCapture log;
  const auto handler = MakeHandler();
  Paint(*handler, Width, Height, 1);

  const wil::unique_event notATexture {CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  CefAcceleratedPaintInfo info;
  info.shared_texture_handle = notATexture.get();
  info.format = CEF_COLOR_TYPE_BGRA_8888;
  info.extra.visible_rect = {0, 0, Width, Height};
  handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, info);
  handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, info);
  EXPECT_EQ(FrameCount(), 1u);
  EXPECT_EQ(mPage.Slot().mFrames[2].mGeneration, 0u);

  Paint(*handler, Width, Height, 2);
  EXPECT_EQ(FrameCount(), 2u);
  EXPECT_THAT(NewestFrameTexels(), Each(FrameTexel(2)));

  const std::string prefix {"\u26A0\uFE0F WARNING: Failed to open CEF texture: 0x"};
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "Warning");
  EXPECT_THAT(lines[0].text, testing::StartsWith(prefix));
  EXPECT_EQ(lines[0].text.size(), prefix.size() + 8);
}

// A frame in another format than BGRA is dropped when its record has to be
// made, with an error every time; the record is not published.
TEST_F(RenderHandlerTest, NonBgraFrameIsDropped) {
  LogCapture log;
  const auto handler = MakeHandler();
  Paint(*handler, Width, Height, 1);
  for (int i = 0; i < 2; ++i) {
    const auto frame = mChromium.Make(Width, Height, FrameTexel(2), CEF_COLOR_TYPE_RGBA_8888);
    handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, frame.mInfo);
  }
  EXPECT_EQ(FrameCount(), 1u);
  EXPECT_EQ(mPage.Slot().mFrames[2].mGeneration, 0u);
  EXPECT_EQ(mPage.Slot().mFrames[2].mTextureHandle, 0u);
  EXPECT_THAT(
    log.Lines(),
    ElementsAre(
      LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: CEF texture format 0 is not B8G8R8A8"},
      LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: CEF texture format 0 is not B8G8R8A8"}));

  // The keyed mutex was given back: the next frame is copied.
  Paint(*handler, Width, Height, 2);
  EXPECT_EQ(FrameCount(), 2u);
  EXPECT_THAT(NewestFrameTexels(), Each(FrameTexel(2)));
}

// A keyed mutex that another device keeps holds the copy back 500 ms at
// most; the frame is published all the same.
TEST_F(RenderHandlerTest, KeyedMutexHeldElsewhereDelaysTheFrameOnly) {
  const auto handler = MakeHandler();
  const auto frame = mChromium.Make(Width, Height, FrameTexel(1));
  ComPtr<IDXGIKeyedMutex> keyedMutex;
  ASSERT_EQ(frame.mTexture.As(&keyedMutex), S_OK);
  ASSERT_EQ(keyedMutex->AcquireSync(0, 0), S_OK);
  handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, frame.mInfo);
  EXPECT_EQ(FrameCount(), 1u);
  keyedMutex->ReleaseSync(0);
}

std::vector<std::filesystem::path> ScreenshotsOf(uint64_t overlayId) {
  std::vector<std::filesystem::path> files;
  const auto prefix = std::to_wstring(overlayId) + L"-";
  for (const auto& entry: std::filesystem::directory_iterator(GetScreenshotsFolder())) {
    const auto name = entry.path().filename().wstring();
    if (name.starts_with(prefix) && name.ends_with(L"-cef.dds")) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// Removes this test's screenshots, whatever the outcome.
class ScreenshotCleanup {
 public:
  explicit ScreenshotCleanup(uint64_t overlayId) : mOverlayId(overlayId) {
  }
  ~ScreenshotCleanup() {
    for (const auto& file: ScreenshotsOf(mOverlayId)) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  }

 private:
  uint64_t mOverlayId;
};

// Requests between two frames ask for one screenshot of the next frame:
// Chromium's texture, saved as "{folder}/{id}-{copy time}-cef.dds", with the
// record's flag set for exactly that frame.
TEST_F(RenderHandlerTest, ScreenshotRequestSavesTheNextFrameOnce) {
  auto& slot = mPage.Slot();
  const ScreenshotCleanup cleanup {slot.mId};
  const auto handler = MakeHandler();
  Paint(*handler, Width, Height, 1);
  EXPECT_EQ(slot.mFrames[1].mScreenshotRequested, 0);

  slot.mScreenshotRequestCount += 2;
  Paint(*handler, Width, Height, 2);
  EXPECT_EQ(slot.mFrames[2].mScreenshotRequested, 1);
  Paint(*handler, Width, Height, 3);
  EXPECT_EQ(slot.mFrames[0].mScreenshotRequested, 0);

  const auto expected = GetScreenshotsFolder()
    / (std::to_wstring(slot.mId) + L"-" + std::to_wstring(slot.mFrames[2].mCopyTime) + L"-cef.dds");
  const auto files = ScreenshotsOf(slot.mId);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(files[0], expected)) << files[0];

  std::ifstream file {files[0], std::ios::binary};
  char header[128] {};
  file.read(header, sizeof(header));
  uint32_t height {};
  uint32_t width {};
  std::memcpy(&height, header + 12, 4);
  std::memcpy(&width, header + 16, 4);
  EXPECT_EQ(std::string(header, 4), "DDS ");
  EXPECT_EQ(width, Width);
  EXPECT_EQ(height, Height);
}

struct SizeCase {
  UserConfiguration::Dimension mDimension;
  float mLength;
  float mWidth;
  float mHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << (c.mDimension == UserConfiguration::Dimension::Width ? "width " : "height ")
       << c.mLength;
}

class RenderHandlerSizeTest : public RenderHandlerTest,
                              public testing::WithParamInterface<SizeCase> {};

// The configured length sets one side, the frame's aspect ratio the other.
TEST_P(RenderHandlerSizeTest, SizeInMetresFollowsTheFrame) {
  const auto& c = GetParam();
  mPage.mOverlay.physicalSize = {c.mDimension, c.mLength};
  const auto handler = MakeHandler();
  Paint(*handler, 64, 48, 1);
  EXPECT_NEAR(mPage.Slot().mWidth, c.mWidth, 1e-6f);
  EXPECT_NEAR(mPage.Slot().mHeight, c.mHeight, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
  Dimensions,
  RenderHandlerSizeTest,
  testing::Values(
    SizeCase {UserConfiguration::Dimension::Height, 0.1f, 0.1f * 4 / 3, 0.1f},
    SizeCase {UserConfiguration::Dimension::Width, 0.1f, 0.1f, 0.075f}));

// Edit mode cannot make a page shorter than 1 cm; a commit writes the
// effective length into the configuration, a reset goes back to it.
TEST_F(RenderHandlerTest, SizeEditsKeepOneCentimetre) {
  mPage.mOverlay.physicalSize = {UserConfiguration::Dimension::Height, 0.1f};
  const auto handler = MakeHandler();
  Paint(*handler, 64, 48, 1);

  handler->AdjustSize(0.05f);
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.15f);
  handler->ResetSize();
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.1f);
  EXPECT_FLOAT_EQ(mPage.mOverlay.physicalSize.length, 0.1f);

  handler->AdjustSize(-1.0f);
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.01f);
  handler->CommitSize();
  EXPECT_FLOAT_EQ(mPage.mOverlay.physicalSize.length, 0.01f);
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.01f);
  handler->ResetSize();
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.01f);
}

// Before the first frame there is no aspect ratio: the slot's size stays
// untouched until that frame writes it.
TEST_F(RenderHandlerTest, SizeWaitsForTheFirstFrame) {
  const auto handler = MakeHandler();
  handler->AdjustSize(0.05f);
  EXPECT_EQ(mPage.Slot().mWidth, 0.0f);
  EXPECT_EQ(mPage.Slot().mHeight, 0.0f);
  Paint(*handler, 64, 48, 1);
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.15f);
}

struct ScaleCase {
  float mScale;
  int mViewWidth;
  int mViewHeight;
  double mZoomLevel;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
  *out << "scale " << std::setprecision(9) << c.mScale;
}

class RenderHandlerScaleTest : public RenderHandlerTest,
                               public testing::WithParamInterface<ScaleCase> {};

// The view is the page's size times the scale; the zoom level makes the
// page's layout fill it, and reaches the browser at every resize request.
// A scale that is not finite, or at which the first view would be larger
// than a texture, renders at scale 1 as one at or below 1 does.
TEST_P(RenderHandlerScaleTest, ViewRectAndZoomLevel) {
  const auto& c = GetParam();
  mPage.mTopLevel.resolutionScale = c.mScale;
  const auto handler = MakeHandler();
  CefRect rect;
  handler->GetViewRect(mBrowser, rect);
  EXPECT_EQ(rect, CefRect(0, 0, c.mViewWidth, c.mViewHeight));
  for (const auto side: {rect.width, rect.height}) {
    EXPECT_GE(side, 1);
    EXPECT_LE(side, D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION);
  }

  handler->Resize(mBrowser, 1024, 768);
  ASSERT_EQ(mBrowser->mHost->mZoomLevels.size(), 1u);
  EXPECT_NEAR(mBrowser->mHost->mZoomLevels[0], c.mZoomLevel, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
  Scales,
  RenderHandlerScaleTest,
  testing::Values(
    ScaleCase {1.0f, 1024, 768, 0.0},
    ScaleCase {1.0000001f, 1024, 768, 0.0},
    ScaleCase {0.5f, 1024, 768, 0.0},
    ScaleCase {1.5f, 1536, 1152, 2.2239},
    ScaleCase {1.44f, 1475, 1106, 2.0},
    ScaleCase {0.0f, 1024, 768, 0.0},
    ScaleCase {-2.0f, 1024, 768, 0.0},
    ScaleCase {16.0f, 16384, 12288, 15.2071},
    ScaleCase {16.5f, 1024, 768, 0.0},
    ScaleCase {40.0f, 1024, 768, 0.0},
    ScaleCase {1e9f, 1024, 768, 0.0},
    ScaleCase {std::numeric_limits<float>::quiet_NaN(), 1024, 768, 0.0},
    ScaleCase {std::numeric_limits<float>::infinity(), 1024, 768, 0.0}));

// A new size reaches the browser with one WasResized and a Verbose line; the
// same size sets the zoom level again and nothing else.
TEST_F(RenderHandlerTest, ResizeTellsTheBrowserOfNewSizesOnly) {
  LogCapture log;
  mPage.mTopLevel.resolutionScale = 1.5f;
  const auto handler = MakeHandler();
  const auto& host = *mBrowser->mHost;

  handler->Resize(mBrowser, 1024, 768);
  EXPECT_EQ(host.mWasResizedCalls, 0);
  handler->Resize(mBrowser, 800, 600);
  EXPECT_EQ(host.mWasResizedCalls, 1);
  CefRect rect;
  handler->GetViewRect(mBrowser, rect);
  EXPECT_EQ(rect, CefRect(0, 0, 1200, 900));

  handler->Resize(mBrowser, 10922, 1);
  EXPECT_EQ(host.mWasResizedCalls, 2);
  handler->GetViewRect(mBrowser, rect);
  EXPECT_EQ(rect, CefRect(0, 0, 16383, 2));
  EXPECT_EQ(host.mZoomLevels.size(), 3u);

  std::vector<LogCapture::Line> resized;
  for (const auto& line: log.Lines()) {
    if (line.text.starts_with("Was resized")) {
      resized.push_back(line);
    }
  }
  EXPECT_THAT(
    resized,
    ElementsAre(
      LogCapture::Line {"Verbose", "Was resized: 800x600: https://page.test/overlay"},
      LogCapture::Line {"Verbose", "Was resized: 10922x1: https://page.test/overlay"}));
}

// CEF ends the host when the view is empty, and no texture is larger than
// 16384 pixels: a request for such a view is refused with one Warning, and
// the browser hears nothing of it.
TEST_F(RenderHandlerTest, ResizeRefusesEmptyAndOversizedViews) {
  const struct {
    float mScale;
    int32_t mWidth;
    int32_t mHeight;
  } cases[] = {
    {1.0f, 0, 0},
    {1.0f, -1, 5},
    {1.0f, 800, 0},
    {1.0f, 800, -600},
    {1.0f, std::numeric_limits<int32_t>::min(), 600},
    {1.0f, 16385, 600},
    {1.0f, 800, std::numeric_limits<int32_t>::max()},
    // 10923 × 1.5 is 16385 pixels.
    {1.5f, 10923, 600},
    {1.5f, 800, 10923},
  };
  for (const auto& c: cases) {
    SCOPED_TRACE(testing::Message() << c.mWidth << "x" << c.mHeight << " at " << c.mScale);
    LogCapture log;
    mPage.mTopLevel.resolutionScale = c.mScale;
    mBrowser = new FakeBrowser;
    const auto handler = MakeHandler();
    handler->Resize(mBrowser, 640, 480);
    CefRect before;
    handler->GetViewRect(mBrowser, before);
    const auto zoomLevels = mBrowser->mHost->mZoomLevels.size();

    handler->Resize(mBrowser, c.mWidth, c.mHeight);
    CefRect after;
    handler->GetViewRect(mBrowser, after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(mBrowser->mHost->mWasResizedCalls, 1);
    EXPECT_EQ(mBrowser->mHost->mZoomLevels.size(), zoomLevels);
    std::vector<LogCapture::Line> warnings;
    for (const auto& line: log.Lines()) {
      if (line.level == "Warning") {
        warnings.push_back(line);
      }
    }
    EXPECT_THAT(
      warnings,
      ElementsAre(LogCapture::Line {
        "Warning",
        fmt::format(
          "\u26A0\uFE0F WARNING: Refused to resize to {}x{}, keeping 640x480: https://page.test/overlay",
          c.mWidth,
          c.mHeight)}));
  }
}

// The software road hands its pixels to the accelerated road.
TEST_F(RenderHandlerTest, SoftwarePaintIsPublished) {
  LogCapture log;
  const auto handler = MakeHandler();
  for (uint64_t frame = 1; frame <= 2; ++frame) {
    const std::vector<uint32_t> pixels(size_t {Width} * Height, FrameTexel(frame));
    handler->OnPaint(mBrowser, PET_VIEW, {}, pixels.data(), Width, Height);
    EXPECT_EQ(FrameCount(), frame);
    EXPECT_THAT(NewestFrameTexels(), Each(FrameTexel(frame)));
  }
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
    lines[0].text,
    "\u26A0\uFE0F WARNING: In ChromiumRenderHandler::OnPaint() - should always be using "
    "OnAcceleratedPaint() instead, unless we're in a VM for testing");
}

bool IsZero(const IPC::Overlay& slot) {
  const auto bytes = reinterpret_cast<const uint8_t*>(&slot);
  return std::all_of(bytes, bytes + sizeof(slot), [](uint8_t b) { return b == 0; });
}

// The handler's end clears its slot, after waiting for the block's mutex.
TEST_F(RenderHandlerTest, DestructionClearsTheSlotUnderTheMutex) {
  auto handler = MakeHandler();
  Paint(*handler, Width, Height, 1);
  const auto mutex = mPage.mMutex->get();
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  KernelWaitWatch mutexWaits {
    GetModuleHandleW(nullptr), [mutex](HANDLE handle, DWORD) { return handle == mutex; }};
  std::jthread destroyer {[&] { handler = nullptr; }};
  // The destroyer waits for the mutex, and so has not cleared the slot yet.
  EXPECT_TRUE(mutexWaits.WaitForWaits(1));
  EXPECT_FALSE(IsZero(mPage.Slot()));
  ReleaseMutex(mutex);
  destroyer.join();
  EXPECT_TRUE(IsZero(mPage.Slot()));
  // The mutex was given back.
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
}

// A mutex whose holder ended without releasing it is simply taken.
TEST_F(RenderHandlerTest, DestructionTakesAnAbandonedMutex) {
  auto handler = MakeHandler();
  std::jthread {[&] { WaitForSingleObject(mPage.mMutex->get(), 0); }}.join();
  handler = nullptr;
  EXPECT_TRUE(IsZero(mPage.Slot()));
}

// A slot that another host took over, or that a new page was given, is
// left exactly as its new owner wrote it; the old page's frames no longer
// reach it either.
TEST_F(RenderHandlerTest, SlotOfAnotherOwnerIsLeftAlone) {
  struct Case {
    const char* mName;
    void (*mChange)(IPC::SharedMemory& block, IPC::Overlay& slot);
  };
  const Case cases[] {
    {"taken over",
     [](IPC::SharedMemory& block, IPC::Overlay&) { block.mFeederProcessId = GetCurrentProcessId() + 4; }},
    {"given to a new page", [](IPC::SharedMemory&, IPC::Overlay& slot) { slot.mId += 1; }},
  };
  for (const auto& c: cases) {
    SCOPED_TRACE(c.mName);
    PageEnvironment page;
    auto handler = CefRefPtr<CorvaneCefRenderHandler> {new CorvaneCefRenderHandler(
      &page.mDXResources, &page.mTopLevel, &page.mOverlay, page.mMutex, &page.Slot(), nullptr)};
    handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, mChromium.Make(Width, Height, 1).mInfo);
    c.mChange(page.mBlock.Block(), page.Slot());
    const auto before = page.Slot();

    handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, mChromium.Make(Width, Height, 2).mInfo);
    EXPECT_EQ(std::memcmp(&page.Slot(), &before, sizeof(before)), 0);
    handler = nullptr;
    EXPECT_EQ(std::memcmp(&page.Slot(), &before, sizeof(before)), 0);
  }
}

}// namespace
