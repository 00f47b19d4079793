/*
 * Starts CEF at most once per test process in windowless mode, with logs and cache in a
 * per-process temp folder, and hosts pages in HostedPage. A HostedPage wires a CorvaneCefClient to
 * a PageEnvironment's objects and reads the client's frames back through a FrameReader on the same
 * slot in this process. Construction starts CEF, creates the browser and pumps until it exists.
 * WaitForFrame pumps until a new frame passes a test. Destruction closes the browser and pumps
 * until CEF has let go of the client.
 */
#include "PagesCefHarness.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <include/cef_app.h>

#include <stdexcept>
#include <system_error>

namespace {

// Set only after CefInitialize succeeds and cleared by StopCef, so CEF can be started again after
// a stop.
bool gCefStarted = false;

std::filesystem::path TestFolder() {
  // Static, so every call gives the same folder; the process id keeps parallel test processes
  // apart.
  static const auto folder = std::filesystem::temp_directory_path()
    / ("corvane-pages-cef-" + std::to_string(GetCurrentProcessId()));
  return folder;
}

}// namespace

std::filesystem::path RendererLogPath() {
  return TestFolder() / "renderer.log";
}

void StartCef() {
  if (gCefStarted) {
    return;
  }
  std::filesystem::create_directories(TestFolder());
  // Set before CEF starts, so processes started afterwards inherit the log path.
  SetEnvironmentVariableW(RendererLogVariable, RendererLogPath().c_str());
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  settings.no_sandbox = 1;
  CefString(&settings.log_file) = (TestFolder() / "cef.log").wstring();
  CefString(&settings.root_cache_path) = (TestFolder() / "cache").wstring();
  if (!CefInitialize(CefMainArgs {GetModuleHandleW(nullptr)}, settings, nullptr, nullptr)) {
    throw std::runtime_error("CefInitialize failed");
  }
  gCefStarted = true;
}

void StopCef() {
  if (gCefStarted) {
    CefShutdown();
    gCefStarted = false;
    std::error_code ignored;
    // Errors are ignored, so a folder CEF still holds does not fail the test.
    std::filesystem::remove_all(TestFolder(), ignored);
  }
}

std::string TestPageUrl(const std::string& name) {
  return std::string {"file://"} + CORVANE_TEST_PAGES + "/" + name;
}

HostedPage::HostedPage(PageEnvironment& environment, const std::string& url)
  : mEnvironment(environment),
    mClient(new CorvaneCefClient(
      &environment.mDXResources,
      &environment.mTopLevel,
      &environment.mOverlay,
      environment.mMutex,
      &environment.Slot(),
      nullptr)),
    mReader(GetCurrentProcess(), environment.Slot()) {
  StartCef();
  CefWindowInfo windowInfo;
  windowInfo.SetAsWindowless(nullptr);
  // Asks CEF to hand frames to the render handler as shared textures, the form FrameReader reads.
  windowInfo.shared_texture_enabled = 1;
  CefBrowserSettings settings;
  settings.windowless_frame_rate = static_cast<int>(environment.mTopLevel.chromiumFrameRateLimit);
  if (!CefBrowserHost::CreateBrowser(windowInfo, mClient, url, settings, nullptr, nullptr)) {
    throw std::runtime_error("CreateBrowser failed");
  }
  // Browser creation completes later, so the loop is pumped until the client holds the browser.
  if (!RunUntil([&] { return mClient->GetBrowser() != nullptr; })) {
    throw std::runtime_error("No browser");
  }
}

HostedPage::~HostedPage() {
  if (const auto browser = mClient->GetBrowser()) {
    browser->GetHost()->CloseBrowser(true);
  }
  // HasOneRef means only mClient's reference is left, so CEF no longer uses the client or the
  // environment it points to.
  EXPECT_TRUE(RunUntil([&] { return mClient->GetBrowser() == nullptr && mClient->HasOneRef(); }));
}

std::optional<PublishedFrame> HostedPage::WaitForFrame(
  const std::function<bool(const PublishedFrame&)>& wanted) {
  std::optional<PublishedFrame> found;
  RunUntil([&] {
    // Skips reading while the frame count matches the last frame read.
    if (mEnvironment.Slot().mFrameCount == mLastReadFrame) {
      return false;
    }
    auto frame = mReader.ReadNewestFrame();
    // Recorded even when `wanted` rejects the frame, so the same frame is not read twice.
    mLastReadFrame = frame.mFrame;
    if (wanted(frame)) {
      found = std::move(frame);
    }
    return found.has_value();
  });
  // Empty when RunUntil gives up before a wanted frame arrives.
  return found;
}
