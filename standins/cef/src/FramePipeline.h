#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PngDecoder.h"

namespace cef_standin {

// One browser's frames from Chromium's screencast to the UI thread. The
// DevTools reader hands over each frame as it comes; a thread of its own
// decodes the newest, waits until the frame rate allows the next paint, and
// makes it the ready frame and asks for a paint. Chromium sends frames only
// when the page changed.
class FramePipeline {
 public:
  // `requestPaint` is called on the pipeline's thread when a ready frame
  // appears and no paint is pending; the paint then calls TakeFrame on
  // the UI thread.
  explicit FramePipeline(std::function<void()> requestPaint);
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;
  ~FramePipeline();

  // From now on the screencast sends images of the page's size in DIPs,
  // which become frames of the view's size in pixels (scaled when the two
  // differ: with zoom or a screen scale). Images of another size, sent
  // before the change, are skipped.
  void SetFrameSize(int imageWidth, int imageHeight, int width, int height);
  void SetFrameRate(int framesPerSecond);
  // A frame from the DevTools reader, as base64 PNG.
  void Push(std::string base64Png);
  // On the UI thread: swaps the ready frame into `pixels`; false when
  // there is none.
  bool TakeFrame(std::vector<uint8_t>& pixels, int& width, int& height);

 private:
  void Run();
  bool DecodeFrame(const std::string& base64Png);
  // Bilinear scaling of mImage into mDecoded.
  void Scale(int imageWidth, int imageHeight, int width, int height);

  const std::function<void()> mRequestPaint;
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mStop {false};
  std::optional<std::string> mIncoming;
  int mImageWidth {0};
  int mImageHeight {0};
  int mWidth {0};
  int mHeight {0};
  std::chrono::microseconds mInterval {33'333};
  // Pipeline thread only.
  PngDecoder mDecoder;
  std::vector<uint8_t> mPng;
  std::vector<uint8_t> mImage;
  std::vector<uint8_t> mDecoded;
  int mDecodedWidth {0};
  int mDecodedHeight {0};
  std::chrono::steady_clock::time_point mLastPublished {};
  // Under the mutex.
  std::vector<uint8_t> mReady;
  int mReadyWidth {0};
  int mReadyHeight {0};
  bool mHasReady {false};
  bool mPaintRequested {false};
  std::thread mThread;
};

}// namespace cef_standin
