// The render-process bridge's rules, driven through CEF's interfaces; the
// same bridge with real pages is in the CEF tests, which alone have the
// calling page's context that a resize request is sent for.

#include <gmock/gmock.h>

#include "CorvaneCefSubprocess.h"
#include "FakeCefBrowser.h"
#include "FakeCefMessages.h"
#include "FakeCefV8.h"
#include "LogCapture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* ScriptOrigin = "https://corvanevr.localhost";

MATCHER_P3(Evaluated, code, scriptUrl, startLine, "") {
  return arg.mCode == code && arg.mScriptUrl == scriptUrl && arg.mStartLine == startLine
    && arg.mEntered;
}

class SubprocessTest : public testing::Test {
 protected:
  SubprocessTest() {
    MainFrame()->mContext = mContext;
  }

  FakeFrame* MainFrame() const {
    return mBrowser->mMainFrame.get();
  }

  void CreateMainContext() {
    mApp->OnContextCreated(mBrowser, mBrowser->mMainFrame, mContext);
  }

  bool ReceiveEditMode(const std::string& mode) {
    return mApp->OnProcessMessageReceived(
      mBrowser,
      mBrowser->mMainFrame,
      PID_BROWSER,
      new FakeProcessMessage("CorvaneVRNative_editMode", {mode}));
  }

  bool Execute(const char* name, std::vector<int32_t> values) {
    CefV8ValueList arguments;
    for (const auto value: values) {
      arguments.push_back(new FakeV8Value(value));
    }
    CefRefPtr<CefV8Value> result;
    CefString exception;
    const bool handled = mApp->Execute(name, nullptr, arguments, result, exception);
    EXPECT_FALSE(result);
    EXPECT_TRUE(exception.empty());
    return handled;
  }

  CefRefPtr<CorvaneCefSubprocess> mApp {new CorvaneCefSubprocess};
  CefRefPtr<FakeBrowser> mBrowser {new FakeBrowser};
  CefRefPtr<FakeV8Context> mContext {new FakeV8Context};
};

TEST_F(SubprocessTest, IsItsOwnRenderProcessHandler) {
  EXPECT_EQ(
    mApp->GetRenderProcessHandler().get(), static_cast<CefRenderProcessHandler*>(mApp.get()));
}

// The main frame's context is held, and its window.resizeTo replaced, inside
// one Enter and Exit.
TEST_F(SubprocessTest, MainFrameContextReplacesResizeTo) {
  CreateMainContext();
  EXPECT_THAT(
    mContext->mEvaluations,
    ElementsAre(Evaluated("window.resizeTo = CorvaneVRNative.resizeTo;", ScriptOrigin, 1)));
  EXPECT_EQ(mContext->mDepth, 0);
  EXPECT_EQ(mContext->mExits, 1);

  EXPECT_TRUE(ReceiveEditMode("Position"));
  EXPECT_EQ(mContext->mEvaluations.size(), 2u);
  EXPECT_THAT(
    mContext->mEvaluations.back(),
    Evaluated(R"(CorvaneVRNative.setMode("Position");)", "https://corvanevr.localhost/processMessage", 0));
  EXPECT_EQ(mContext->mDepth, 0);
}

// Pages that share the render process each get their own edit-mode
// messages, whichever context came last.
TEST_F(SubprocessTest, EditModeReachesTheMessagesOwnPage) {
  CreateMainContext();
  const CefRefPtr<FakeBrowser> other {new FakeBrowser};
  other->mIdentifier = 2;
  const CefRefPtr<FakeV8Context> otherContext {new FakeV8Context};
  other->mMainFrame->mContext = otherContext;
  mApp->OnContextCreated(other, other->mMainFrame, otherContext);

  EXPECT_TRUE(ReceiveEditMode("Adjust"));
  EXPECT_THAT(
    mContext->mEvaluations.back(),
    Evaluated(R"(CorvaneVRNative.setMode("Adjust");)", "https://corvanevr.localhost/processMessage", 0));
  EXPECT_EQ(otherContext->mEvaluations.size(), 1u);

  mApp->OnContextReleased(mBrowser, mBrowser->mMainFrame, mContext);
  EXPECT_TRUE(ReceiveEditMode("Normal"));
  EXPECT_EQ(mContext->mEvaluations.size(), 2u);
  EXPECT_EQ(otherContext->mEvaluations.size(), 1u);
}

// A sub-frame's context, or a context that is not the frame's current one,
// is neither held nor changed.
TEST_F(SubprocessTest, OtherContextsAreNotHeld) {
  LogCapture log;
  const CefRefPtr<FakeFrame> subFrame {new FakeFrame};
  subFrame->mMain = false;
  subFrame->mContext = mContext;
  mApp->OnContextCreated(mBrowser, subFrame, mContext);

  const CefRefPtr<FakeV8Context> stale {new FakeV8Context};
  mApp->OnContextCreated(mBrowser, mBrowser->mMainFrame, stale);

  EXPECT_THAT(mContext->mEvaluations, IsEmpty());
  EXPECT_THAT(stale->mEvaluations, IsEmpty());
  EXPECT_TRUE(ReceiveEditMode("Adjust"));
  EXPECT_THAT(
    log.Lines(),
    ElementsAre(LogCapture::Line {"Verbose", "Received CorvaneVRNative_editMode without a V8 context"}));
}

// A context that cannot be entered keeps resizeTo as it is but stays held.
TEST_F(SubprocessTest, ContextThatCannotBeEntered) {
  LogCapture log;
  mContext->mEnterSucceeds = false;
  CreateMainContext();
  EXPECT_TRUE(ReceiveEditMode("Normal"));
  EXPECT_THAT(mContext->mEvaluations, IsEmpty());
  EXPECT_EQ(mContext->mExits, 0);
  EXPECT_THAT(
    log.Lines(),
    ElementsAre(
      LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: Failed to enter V8 context"},
      LogCapture::Line {"Verbose", "Failed to enter V8 context for CorvaneVRNative_editMode"}));
}

// Only the release of the page's held context forgets it; edit-mode
// messages are then dropped with a Verbose line.
TEST_F(SubprocessTest, ReleaseOfTheHeldContextOnly) {
  LogCapture log;
  CreateMainContext();
  mApp->OnContextReleased(mBrowser, mBrowser->mMainFrame, new FakeV8Context);
  EXPECT_TRUE(ReceiveEditMode("Normal"));
  EXPECT_EQ(mContext->mEvaluations.size(), 2u);

  mApp->OnContextReleased(mBrowser, mBrowser->mMainFrame, mContext);
  EXPECT_TRUE(ReceiveEditMode("Normal"));
  EXPECT_EQ(mContext->mEvaluations.size(), 2u);
  EXPECT_THAT(
    log.Lines(),
    ElementsAre(LogCapture::Line {"Verbose", "Received CorvaneVRNative_editMode without a V8 context"}));
}

TEST_F(SubprocessTest, OtherMessagesAreNotHandled) {
  CreateMainContext();
  EXPECT_FALSE(mApp->OnProcessMessageReceived(
    mBrowser, mBrowser->mMainFrame, PID_BROWSER, new FakeProcessMessage("CorvaneVRNative_resizeTo", {1, 2})));
  EXPECT_EQ(mContext->mEvaluations.size(), 1u);
}

// Wrong calls are logged and send nothing, as does a call outside any
// page's context.
TEST_F(SubprocessTest, WrongCallsSendNothing) {
  LogCapture log;
  EXPECT_TRUE(Execute("CorvaneVRNative_resizeTo", {800, 600}));
  CreateMainContext();
  EXPECT_FALSE(Execute("CorvaneVRNative_moveTo", {800, 600}));
  EXPECT_FALSE(Execute("CorvaneVRNative_resizeTo", {800}));
  EXPECT_FALSE(Execute("CorvaneVRNative_resizeTo", {800, 600, 1}));
  EXPECT_THAT(MainFrame()->mSent, IsEmpty());
  EXPECT_THAT(
    log.Lines(),
    ElementsAre(
      LogCapture::Line {"Verbose", "Received CorvaneVRNative_resizeTo without a V8 context"},
      LogCapture::Line {"Error", "\u26A0\uFE0F ERROR: Unrecognized native JS call: CorvaneVRNative_moveTo"},
      LogCapture::Line {
        "Error", "\u26A0\uFE0F ERROR: Invalid number of arguments to CorvaneVRNative_resizeTo: 1"},
      LogCapture::Line {
        "Error", "\u26A0\uFE0F ERROR: Invalid number of arguments to CorvaneVRNative_resizeTo: 3"}));
}

}// namespace
