/*
 * Waits for the mutex with no timeout and no alertable wake, and releases it in the destructor.
 */
#include "SharedMemoryLock.h"

#include <wil/result.h>

SharedMemoryLock::SharedMemoryLock(HANDLE mutex) : mMutex(mutex) {
  const auto wait = WaitForSingleObjectEx(mMutex, INFINITE, FALSE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    FAIL_FAST();
  }
}

SharedMemoryLock::~SharedMemoryLock() {
  FAIL_FAST_IF_WIN32_BOOL_FALSE(ReleaseMutex(mMutex));
}
