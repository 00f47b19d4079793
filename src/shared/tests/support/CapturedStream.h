#pragma once

#include <cstdio>
#include <string>

// A C stream whose text a test reads back, for code that writes to a FILE*.
class CapturedStream {
 public:
  CapturedStream() : mFile(std::tmpfile()) {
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
