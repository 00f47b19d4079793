/*
 * Runs a worker thread that takes queued path-and-image pairs under one mutex. It writes each
 * image to a .partial file with the lock released, then renames it into place. One condition
 * variable wakes both the worker and Flush.
 */
#include "ImageFileWriter.h"

#include <cstdio>
#include <exception>

#include <TextConversion.h>

ImageFileWriter::ImageFileWriter() : mThread([this] { Run(); }) {
}

ImageFileWriter::~ImageFileWriter() {
  Flush();
  {
    const std::lock_guard lock {mMutex};
    mStop = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void ImageFileWriter::Write(std::filesystem::path path, PngImage image) {
  {
    const std::lock_guard lock {mMutex};
    mQueue.emplace_back(std::move(path), std::move(image));
  }
  mChanged.notify_all();
}

void ImageFileWriter::Flush() {
  std::unique_lock lock {mMutex};
  mChanged.wait(lock, [this] { return mQueue.empty() && !mWriting; });
}

void ImageFileWriter::Run() {
  std::unique_lock lock {mMutex};
  for (;;) {
    // The stop flag ends the loop only once the queue is empty.
    mChanged.wait(lock, [this] { return mStop || !mQueue.empty(); });
    if (mQueue.empty()) {
      return;
    }
    auto [path, image] = std::move(mQueue.front());
    mQueue.pop_front();
    // Set before unlocking, so that Flush cannot see an empty queue and return while this file is
    // still being written.
    mWriting = true;
    lock.unlock();
    try {
      auto partial = path;
      partial += L".partial";
      WritePngFile(partial, image);
      std::filesystem::rename(partial, path);
    } catch (const std::exception& error) {
      std::fprintf(
        stderr, "demo runtime: cannot write %s: %s\n", ToUtf8(path.native()).c_str(), error.what());
    }
    lock.lock();
    mWriting = false;
    mChanged.notify_all();
  }
}
