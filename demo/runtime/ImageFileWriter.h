#pragma once

// Writes PNG files on a thread of its own, so that a frame whose images are
// asked for is not held up by their encoding. A file appears under its name
// only once it is complete.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "PngFile.h"

class ImageFileWriter {
 public:
  ImageFileWriter();
  ImageFileWriter(const ImageFileWriter&) = delete;
  ImageFileWriter& operator=(const ImageFileWriter&) = delete;
  // Writes what is queued, then ends the thread.
  ~ImageFileWriter();

  void Write(std::filesystem::path path, PngImage image);
  // Returns once every file queued so far is written.
  void Flush();

 private:
  void Run();

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::deque<std::pair<std::filesystem::path, PngImage>> mQueue;
  bool mWriting {false};
  bool mStop {false};
  std::thread mThread;
};
