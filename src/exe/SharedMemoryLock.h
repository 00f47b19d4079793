#pragma once

// Holds the shared block's mutex for as long as it lives. A wait that finds
// the mutex abandoned takes it over; any other failure to take or release
// it ends the process at once, as everywhere the block's mutex is used.

#include <windows.h>

class SharedMemoryLock {
 public:
  explicit SharedMemoryLock(HANDLE mutex);
  ~SharedMemoryLock();
  SharedMemoryLock(const SharedMemoryLock&) = delete;
  SharedMemoryLock& operator=(const SharedMemoryLock&) = delete;

 private:
  HANDLE mMutex;
};
