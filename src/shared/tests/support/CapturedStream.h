#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

// A C stream whose text a test reads back, for code that writes to a FILE*.
// The file is named here rather than by std::tmpfile, whose names in the
// C runtime's folder can collide between test programs running at once,
// which then gets a null stream.
class CapturedStream {
 public:
  CapturedStream() {
    static std::atomic<unsigned> counter {0};
    const auto path = std::filesystem::temp_directory_path()
      / (L"corvane-stream-" + std::to_wstring(GetCurrentProcessId()) + L"-"
         + std::to_wstring(counter++) + L".txt");
    // D: removed when closed.
    mFile = _wfopen(path.c_str(), L"w+bD");
    if (!mFile) {
      throw std::runtime_error("no file for a captured stream");
    }
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  ~CapturedStream() {
    std::fclose(mFile);
  }

  std::FILE* Get() const {
    return mFile;
  }

  // Everything written so far.
  std::string Text() const {
    std::fflush(mFile);
    std::rewind(mFile);
    std::string text;
    for (int c = std::fgetc(mFile); c != EOF; c = std::fgetc(mFile)) {
      text += static_cast<char>(c);
    }
    return text;
  }

 private:
  std::FILE* mFile;
};
