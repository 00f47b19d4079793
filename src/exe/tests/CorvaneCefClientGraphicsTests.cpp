// A page's client together with its render handler on the host's device.

#include <gmock/gmock.h>

#include "CorvaneCefClient.h"
#include "CorvaneCefRenderHandler.h"
#include "FakeCefBrowser.h"
#include "FakeCefMessages.h"
#include "PageTestSupport.h"

namespace {

class ClientWithHandlerTest : public testing::Test {
 protected:
  CefRefPtr<CorvaneCefClient> MakeClient() {
    return new CorvaneCefClient(
      &mPage.mDXResources, &mPage.mTopLevel, &mPage.mOverlay, mPage.mMutex, &mPage.Slot(), nullptr);
  }

  PageEnvironment mPage;
  ChromiumFrames mChromium;
  CefRefPtr<FakeBrowser> mBrowser {new FakeBrowser};
};

// A page may ask for its size before CEF asked for the render handler: the
// handler is made then, and the view CEF asks for later has that size.
TEST_F(ClientWithHandlerTest, ResizeBeforeTheRenderHandlerIsKept) {
  const auto client = MakeClient();
  EXPECT_TRUE(client->OnProcessMessageReceived(
    mBrowser,
    mBrowser->GetMainFrame(),
    PID_RENDERER,
    new FakeProcessMessage("CorvaneVRNative_resizeTo", {800, 600})));
  EXPECT_EQ(mBrowser->mHost->mWasResizedCalls, 1);
  EXPECT_THAT(mBrowser->mHost->mZoomLevels, testing::ElementsAre(0.0));

  const auto handler = client->GetRenderHandler();
  EXPECT_EQ(client->GetRenderHandler().get(), handler.get());
  CefRect rect;
  handler->GetViewRect(mBrowser, rect);
  EXPECT_EQ(rect, CefRect(0, 0, 800, 600));
  EXPECT_NE(mPage.Slot().mFenceHandle, 0u);
}

// The size edits go to the render handler, with the other edits: a reset
// brings back the configured length, a commit writes the edited one.
TEST_F(ClientWithHandlerTest, SizeEditsGoThroughTheRenderHandler) {
  mPage.mOverlay.physicalSize = {UserConfiguration::Dimension::Width, 0.2f};
  const auto client = MakeClient();
  const auto handler = client->GetRenderHandler();
  handler->OnAcceleratedPaint(mBrowser, PET_VIEW, {}, mChromium.Make(64, 32, 1).mInfo);
  EXPECT_FLOAT_EQ(mPage.Slot().mWidth, 0.2f);

  client->AdjustSize(0.1f);
  EXPECT_FLOAT_EQ(mPage.Slot().mWidth, 0.3f);
  EXPECT_FLOAT_EQ(mPage.Slot().mHeight, 0.15f);
  client->ResetAdjustments();
  EXPECT_FLOAT_EQ(mPage.Slot().mWidth, 0.2f);

  client->AdjustSize(0.1f);
  client->CommitAdjustments();
  EXPECT_FLOAT_EQ(mPage.mOverlay.physicalSize.length, 0.3f);
  EXPECT_FLOAT_EQ(mPage.Slot().mWidth, 0.3f);
}

}// namespace
