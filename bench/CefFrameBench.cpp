// Frames of a 1024x768 page that changes in every animation frame, through
// the CEF stand-in (headless Chromium), as the host receives them:
//   frames per second delivered to the render handler, and the host
//   process's CPU time per frame (all its threads: decoding, upload,
//   DevTools traffic), through OnPaint and through shared textures (each
//   copied into a texture of the handler's own device, as the host does);
//   and for an idle page, the CPU the host spends per second.
// Needs a display (Direct3D) and Chromium.

#include <fmt/format.h>

#include <windows.h>

#include <wrl/client.h>

#include <chrono>
#include <functional>

#include "D3D11TestSupport.h"
#include "include/cef_app.h"
#include "include/cef_client.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;

class BenchClient : public CefClient, public CefLifeSpanHandler, public CefRenderHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override {
    return this;
  }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override {
    return this;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    mBrowser = browser;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    mBrowser = nullptr;
    mClosed = true;
  }
  void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, Width, Height);
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int, int) override {
    ++mFrames;
  }
  void OnAcceleratedPaint(
    CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const CefAcceleratedPaintInfo& info) override {
    if (!mDevice) {
      auto device = CreateCompatDevice();
      mDevice = device.mDevice;
      mContext = device.mContext;
      mCopy = CreateTestTexture(mDevice.Get(), Width, Height);
    }
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<IDXGIKeyedMutex> keyedMutex;
    if (FAILED(mDevice->OpenSharedResource1(info.shared_texture_handle, IID_PPV_ARGS(&texture))) ||
        FAILED(texture.As(&keyedMutex))) {
      return;
    }
    keyedMutex->AcquireSync(0, 500);
    mContext->CopySubresourceRegion(mCopy.Get(), 0, 0, 0, 0, texture.Get(), 0, nullptr);
    mContext->Flush();
    keyedMutex->ReleaseSync(0);
    ++mFrames;
  }

  CefRefPtr<CefBrowser> mBrowser;
  bool mClosed {false};
  int mFrames {0};

 private:
  ComPtr<ID3D11Device5> mDevice;
  ComPtr<ID3D11DeviceContext4> mContext;
  ComPtr<ID3D11Texture2D> mCopy;

  IMPLEMENT_REFCOUNTING(BenchClient);
};

class QuitTask : public CefTask {
 public:
  void Execute() override {
    CefQuitMessageLoop();
  }
  IMPLEMENT_REFCOUNTING(QuitTask);
};

// Runs CEF's message loop, as the host does, for `duration`.
void RunFor(std::chrono::milliseconds duration) {
  CefPostDelayedTask(TID_UI, new QuitTask, duration.count());
  CefRunMessageLoop();
}

// Runs the loop until `done` (checked every 100 ms) or a minute passed.
void RunUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 600 && !done(); ++i) {
    RunFor(std::chrono::milliseconds(100));
  }
}

// User and kernel time of this process so far.
double ProcessCpuMilliseconds() {
  FILETIME creation {};
  FILETIME exit {};
  FILETIME kernel {};
  FILETIME user {};
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  const auto value = [](const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 10'000.0;
  };
  return value(kernel) + value(user);
}

CefRefPtr<BenchClient> Open(const char* page, bool sharedTexture) {
  CefRefPtr<BenchClient> client = new BenchClient;
  CefWindowInfo windowInfo;
  windowInfo.SetAsWindowless(nullptr);
  windowInfo.shared_texture_enabled = sharedTexture;
  CefBrowserSettings settings;
  settings.windowless_frame_rate = 60;
  CefBrowserHost::CreateBrowser(
    windowInfo, client, std::string("file://") + CEF_BENCH_PAGES + "/" + page, settings, nullptr, nullptr);
  RunUntil([&] { return client->mFrames > 0; });
  return client;
}

void Close(const CefRefPtr<BenchClient>& client) {
  if (client->mBrowser) {
    client->mBrowser->GetHost()->CloseBrowser(true);
  }
  RunUntil([&] { return client->mClosed; });
}

void MeasureAnimated(bool sharedTexture) {
  auto client = Open("animated.html", sharedTexture);
  RunFor(std::chrono::seconds(2));
  const int frames = client->mFrames;
  const double cpu = ProcessCpuMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  RunFor(std::chrono::seconds(10));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int delivered = client->mFrames - frames;
  fmt::print(
    "animated 1024x768, {:<14}: {:5.1f} frames/s, host CPU {:5.2f} ms per frame\n",
    sharedTexture ? "shared texture" : "OnPaint",
    delivered / seconds,
    delivered > 0 ? (ProcessCpuMilliseconds() - cpu) / delivered : 0.0);
  Close(client);
}

void MeasureIdle() {
  auto client = Open("idle.html", true);
  RunFor(std::chrono::seconds(2));
  const int frames = client->mFrames;
  const double cpu = ProcessCpuMilliseconds();
  RunFor(std::chrono::seconds(10));
  fmt::print(
    "idle 1024x768: {} frames in 10 s, host CPU {:.2f} ms per second\n",
    client->mFrames - frames,
    (ProcessCpuMilliseconds() - cpu) / 10);
  Close(client);
}

}// namespace

int main() {
  // The same program is CEF's render process.
  const int exitCode = CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), nullptr, nullptr);
  if (exitCode >= 0) {
    return exitCode;
  }
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  settings.log_severity = LOGSEVERITY_WARNING;
  wchar_t temp[MAX_PATH] {};
  GetTempPathW(MAX_PATH, temp);
  CefString(&settings.root_cache_path) = std::wstring(temp) + L"cef-frame-bench";
  CefString(&settings.log_file) = std::wstring(temp) + L"cef-frame-bench.log";
  if (!CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, nullptr, nullptr)) {
    fmt::print(stderr, "CefInitialize failed; see {}cef-frame-bench.log\n", CefString(temp).ToString());
    return 1;
  }
  MeasureAnimated(false);
  MeasureAnimated(true);
  MeasureIdle();
  CefShutdown();
  return 0;
}
