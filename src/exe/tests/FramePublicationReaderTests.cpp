// The frames a render handler publishes, read from another process by the
// layer's rules.

#include <gmock/gmock.h>

#include <wil/result.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CorvaneCefRenderHandler.h"
#include "FakeCefBrowser.h"
#include "PageTestSupport.h"

namespace {

// What the reader saw of one frame; written into the test block's extra
// bytes.
struct ReaderReport {
  uint64_t mFrame;
  uint64_t mGeneration;
  uint32_t mWidth;
  uint32_t mHeight;
  uint32_t mFirstTexel;
  uint32_t mUniform;
  uint32_t mOpened;
  int32_t mError;
};

std::wstring SignalName(DWORD parentId, const wchar_t* what, uint64_t step) {
  return L"corvane-pages-test/" + std::to_wstring(parentId) + L"/" + what + L"/"
    + std::to_wstring(step);
}

// What the reader saw, as a report; failures as the error code.
ReaderReport Report(FrameReader& reader) {
  ReaderReport report {};
  try {
    const auto frame = reader.ReadNewestFrame();
    report.mFrame = frame.mFrame;
    report.mGeneration = frame.mGeneration;
    report.mWidth = frame.mWidth;
    report.mHeight = frame.mHeight;
    report.mOpened = frame.mOpened;
    report.mFirstTexel = frame.mTexels.empty() ? 0 : frame.mTexels[0];
    report.mUniform = std::ranges::all_of(
      frame.mTexels, [&](uint32_t texel) { return texel == frame.mTexels[0]; });
  } catch (const wil::ResultException& e) {
    report.mError = e.GetErrorCode();
  }
  return report;
}

// Reads one frame per step once its parent published it. Arguments: the
// parent's id, its test block's mapping handle, the number of steps.
CORVANE_TEST_CHILD(ReadPublishedFrames) {
  const auto parentId = static_cast<DWORD>(std::stoul(args.at(0)));
  const auto steps = std::stoull(args.at(2));
  const wil::unique_handle parent {OpenProcess(PROCESS_DUP_HANDLE, FALSE, parentId)};
  wil::unique_handle mapping;
  const auto view = MapTestBlockOf(parent.get(), std::stoull(args.at(1)), mapping);
  if (!view) {
    return 2;
  }
  auto& block = *static_cast<IPC::SharedMemory*>(view);
  auto& report = *reinterpret_cast<ReaderReport*>(static_cast<uint8_t*>(view) + sizeof(block));
  FrameReader reader {parent.get(), block.mOverlays[PageEnvironment::SlotIndex]};
  for (uint64_t step = 1; step <= steps; ++step) {
    if (!TestSignal {SignalName(parentId, L"published", step)}.Wait()) {
      return 3;
    }
    report = Report(reader);
    TestSignal {SignalName(parentId, L"read", step)}.Set();
  }
  UnmapViewOfFile(view);
  return 0;
}

struct Step {
  uint32_t mWidth;
  uint32_t mHeight;
  // The record's generation the reader should find, and whether it had to
  // open the texture anew for it.
  uint64_t mGeneration;
  bool mOpened;
};

// Frames 1 to 3 make the ring; 4 to 6 come in a new size, each re-creating
// its record; 7 reuses what 4 made.
TEST(FramePublicationReaderTest, ReaderInAnotherProcessSeesEachFrame) {
  const Step steps[] {
    {64, 32, 1, true},
    {64, 32, 1, true},
    {64, 32, 1, true},
    {48, 40, 2, true},
    {48, 40, 2, true},
    {48, 40, 2, true},
    {48, 40, 2, false},
  };
  PageEnvironment page;
  const ChromiumFrames chromium;
  const CefRefPtr<FakeBrowser> browser {new FakeBrowser};
  const CefRefPtr<CorvaneCefRenderHandler> handler {new CorvaneCefRenderHandler(
    &page.mDXResources, &page.mTopLevel, &page.mOverlay, page.mMutex, &page.Slot(), nullptr)};

  const auto parentId = GetCurrentProcessId();
  std::vector<std::unique_ptr<TestSignal>> published;
  std::vector<std::unique_ptr<TestSignal>> read;
  for (uint64_t step = 1; step <= std::size(steps); ++step) {
    published.push_back(std::make_unique<TestSignal>(SignalName(parentId, L"published", step)));
    read.push_back(std::make_unique<TestSignal>(SignalName(parentId, L"read", step)));
  }
  ChildProcess reader {
    "ReadPublishedFrames",
    {std::to_wstring(parentId),
     std::to_wstring(reinterpret_cast<uintptr_t>(page.mBlock.Mapping())),
     std::to_wstring(std::size(steps))}};

  const auto& report = *static_cast<const ReaderReport*>(page.mBlock.Extra());
  for (uint64_t frame = 1; frame <= std::size(steps); ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const auto& step = steps[frame - 1];
    const auto painted = chromium.Make(step.mWidth, step.mHeight, FrameTexel(frame));
    handler->OnAcceleratedPaint(browser, PET_VIEW, {}, painted.mInfo);
    published[frame - 1]->Set();
    ASSERT_TRUE(read[frame - 1]->Wait());
    EXPECT_EQ(report.mError, 0);
    EXPECT_EQ(report.mFrame, frame);
    EXPECT_EQ(report.mGeneration, step.mGeneration);
    EXPECT_EQ(report.mOpened, step.mOpened ? 1u : 0u);
    EXPECT_EQ(report.mWidth, step.mWidth);
    EXPECT_EQ(report.mHeight, step.mHeight);
    EXPECT_EQ(report.mFirstTexel, FrameTexel(frame));
    EXPECT_EQ(report.mUniform, 1u);
  }
  EXPECT_EQ(reader.Wait(), 0u);
}

}// namespace
