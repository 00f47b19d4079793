/*
 * Decodes base64 PNG screencast frames on its own thread and hands the pixels to the painting side
 * at a limited rate. Push keeps at most one undecoded frame; Run takes it, decodes and scales it
 * without the lock, waits out the frame interval, then publishes it into the ready buffer and
 * calls the paint callback unless a paint is already pending. TakeFrame swaps the ready pixels out
 * and clears that mark, so the next published frame asks for a paint again. mPng, mImage and
 * mDecoded are used by the worker thread only.
 */
#include "FramePipeline.h"

#include <algorithm>
#include <cstdlib>

#include "Log.h"

namespace cef_standin {

FramePipeline::FramePipeline(std::function<void()> requestPaint)
  : mRequestPaint(std::move(requestPaint)), mThread([this] { Run(); }) {
}

FramePipeline::~FramePipeline() {
  {
    std::lock_guard lock(mMutex);
    // Set under the lock so Run sees it in either wait, including the frame-interval wait.
    mStop = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void FramePipeline::SetFrameSize(int imageWidth, int imageHeight, int width, int height) {
  std::lock_guard lock(mMutex);
  mImageWidth = imageWidth;
  mImageHeight = imageHeight;
  mWidth = width;
  mHeight = height;
}

void FramePipeline::SetFrameRate(int framesPerSecond) {
  std::lock_guard lock(mMutex);
  // Example: 30 frames per second gives 33333 microseconds; values outside 1 to 60 are clamped
  // first.
  mInterval = std::chrono::microseconds(1'000'000 / std::clamp(framesPerSecond, 1, 60));
}

void FramePipeline::Push(std::string base64Png) {
  {
    std::lock_guard lock(mMutex);
    // A newer frame replaces one not decoded yet.
    mIncoming = std::move(base64Png);
  }
  mChanged.notify_all();
}

bool FramePipeline::TakeFrame(std::vector<uint8_t>& pixels, int& width, int& height) {
  std::lock_guard lock(mMutex);
  // Cleared even when no frame is ready, so the next published frame requests a paint.
  mPaintRequested = false;
  if (!mHasReady) {
    return false;
  }
  pixels.swap(mReady);
  width = mReadyWidth;
  height = mReadyHeight;
  mHasReady = false;
  return true;
}

bool FramePipeline::DecodeFrame(const std::string& base64Png) {
  int expectedWidth = 0;
  int expectedHeight = 0;
  int width = 0;
  int height = 0;
  {
    // Sizes are copied under the lock so SetFrameSize can run during the decode.
    std::lock_guard lock(mMutex);
    expectedWidth = mImageWidth;
    expectedHeight = mImageHeight;
    width = mWidth;
    height = mHeight;
  }
  int imageWidth = 0;
  int imageHeight = 0;
  std::string error;
  if (!PngDecoder::DecodeBase64(base64Png, mPng) || !mDecoder.ReadHeader(mPng, imageWidth, imageHeight)) {
    log::Warning("A screencast frame is not a PNG this stand-in reads; skipped");
    return false;
  }
  // One or two pixels off: Chromium's rounding.
  if (width <= 0 || std::abs(imageWidth - expectedWidth) > 2 || std::abs(imageHeight - expectedHeight) > 2) {
    log::Verbose(
      "A {}x{} screencast frame skipped: the page is {}x{}", imageWidth, imageHeight, expectedWidth, expectedHeight);
    return false;
  }
  if (!mDecoder.Decode(mPng, mImage, error)) {
    log::Warning("A screencast frame could not be decoded ({}); skipped", error);
    return false;
  }
  // An exact size swaps the buffer; otherwise Scale resamples mImage into mDecoded.
  if (imageWidth == width && imageHeight == height) {
    mDecoded.swap(mImage);
  } else {
    Scale(imageWidth, imageHeight, width, height);
  }
  mDecodedWidth = width;
  mDecodedHeight = height;
  return true;
}

// Bilinear resampling of RGBA pixels. Example: a 200-pixel row scaled to 100 gives stepX 2<<16;
// target x 0 samples at 1.0 - 0.5 = 0.5, so x0 0, x1 1 and fx 0x8000 average the first two pixels.
// The clamp and the min keep samples inside the image at the edges.
void FramePipeline::Scale(int imageWidth, int imageHeight, int width, int height) {
  mDecoded.resize(static_cast<size_t>(width) * height * 4);
  // Sample positions in 16.16 fixed point, pixel centres aligned.
  const auto step = [](int from, int to) { return (static_cast<int64_t>(from) << 16) / to; };
  const int64_t stepX = step(imageWidth, width);
  const int64_t stepY = step(imageHeight, height);
  uint8_t* target = mDecoded.data();
  for (int y = 0; y < height; ++y) {
    const int64_t sourceY = std::clamp<int64_t>((y * stepY) + stepY / 2 - 0x8000, 0, (int64_t {imageHeight} - 1) << 16);
    const int y0 = static_cast<int>(sourceY >> 16);
    const int y1 = std::min(y0 + 1, imageHeight - 1);
    const uint32_t fy = static_cast<uint32_t>(sourceY & 0xFFFF);
    const uint8_t* row0 = mImage.data() + static_cast<size_t>(y0) * imageWidth * 4;
    const uint8_t* row1 = mImage.data() + static_cast<size_t>(y1) * imageWidth * 4;
    for (int x = 0; x < width; ++x, target += 4) {
      const int64_t sourceX = std::clamp<int64_t>((x * stepX) + stepX / 2 - 0x8000, 0, (int64_t {imageWidth} - 1) << 16);
      const int x0 = static_cast<int>(sourceX >> 16);
      const int x1 = std::min(x0 + 1, imageWidth - 1);
      const uint32_t fx = static_cast<uint32_t>(sourceX & 0xFFFF);
      for (int c = 0; c < 4; ++c) {
        const uint32_t top = row0[x0 * 4 + c] * (0x10000 - fx) + row0[x1 * 4 + c] * fx;
        const uint32_t bottom = row1[x0 * 4 + c] * (0x10000 - fx) + row1[x1 * 4 + c] * fx;
        // top and bottom carry 16 fractional bits and fit in 32 bits, at most 255 times 0x10000;
        // the 64-bit product adds 16 more, and adding 2^31 before the shift by 32 rounds to
        // nearest.
        const uint64_t value = (static_cast<uint64_t>(top) * (0x10000 - fy) + static_cast<uint64_t>(bottom) * fy + (1ull << 31)) >> 32;
        target[c] = static_cast<uint8_t>(value);
      }
    }
  }
}

void FramePipeline::Run() {
  std::unique_lock lock(mMutex);
  for (;;) {
    // Stop is checked first, so a pending frame is dropped on shutdown.
    mChanged.wait(lock, [this] { return mStop || mIncoming; });
    if (mStop) {
      return;
    }
    const std::string frame = std::move(*mIncoming);
    mIncoming.reset();
    // Unlocked during decoding so Push and SetFrameSize do not wait on it; a frame pushed
    // meanwhile is handled on the next pass.
    lock.unlock();
    const bool decoded = DecodeFrame(frame);
    lock.lock();
    if (decoded) {
      // At most one paint per frame interval.
      mChanged.wait_until(lock, mLastPublished + mInterval, [this] { return mStop; });
      if (mStop) {
        return;
      }
      // The interval wait ignores Push notifications because its predicate is mStop only. Swapping
      // replaces any ready frame not yet taken with the newer one.
      mReady.swap(mDecoded);
      mReadyWidth = mDecodedWidth;
      mReadyHeight = mDecodedHeight;
      mHasReady = true;
      mLastPublished = std::chrono::steady_clock::now();
      const bool request = !mPaintRequested;
      mPaintRequested = true;
      // The callback runs unlocked, so it may call TakeFrame without deadlocking.
      lock.unlock();
      if (request) {
        mRequestPaint();
      }
      lock.lock();
    }
  }
}

}// namespace cef_standin
