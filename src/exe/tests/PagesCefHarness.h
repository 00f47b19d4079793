#pragma once

// CEF for the tests with real pages, and a page made as the host makes it:
// its client on the page's slot, a windowless browser painting into shared
// textures, frames read back by the layer's rules.

#include <include/cef_browser.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "CefRunUntil.h"
#include "CorvaneCefClient.h"
#include "PageTestSupport.h"

// Names the file where the render process logs (in the environment it
// inherits from the test program).
inline constexpr const wchar_t* RendererLogVariable = L"CORVANE_TEST_RENDERER_LOG";

// Starts CEF on first use; StopCef shuts it down when the tests end.
void StartCef();
void StopCef();
// What the render process has logged so far.
std::filesystem::path RendererLogPath();

// The test page `name`, as a URL.
std::string TestPageUrl(const std::string& name);

class HostedPage {
 public:
  // Creates the page's client and browser as the host does, and waits for
  // the browser.
  HostedPage(PageEnvironment& environment, const std::string& url);
  // Closes the browser and waits until CEF has let go of the page.
  ~HostedPage();
  HostedPage(const HostedPage&) = delete;
  HostedPage& operator=(const HostedPage&) = delete;

  CorvaneCefClient& Client() const {
    return *mClient;
  }
  CefRefPtr<CefBrowser> Browser() const {
    return mClient->GetBrowser();
  }
  // Waits for a published frame that `wanted` accepts.
  std::optional<PublishedFrame> WaitForFrame(
    const std::function<bool(const PublishedFrame&)>& wanted);

 private:
  PageEnvironment& mEnvironment;
  CefRefPtr<CorvaneCefClient> mClient;
  FrameReader mReader;
  uint64_t mLastReadFrame {};
};
