#pragma once

// The extended process enumeration of wtsapi32. MinGW's header lacks its
// declarations (its import library has the functions); the Windows SDK's
// header has them.

#include <windows.h>
#include <wtsapi32.h>

#ifdef __MINGW32__
extern "C" {

typedef struct _WTS_PROCESS_INFO_EXW {
  DWORD SessionId;
  DWORD ProcessId;
  LPWSTR pProcessName;
  PSID pUserSid;
  DWORD NumberOfThreads;
  DWORD HandleCount;
  DWORD PagefileUsage;
  DWORD PeakPagefileUsage;
  DWORD WorkingSetSize;
  DWORD PeakWorkingSetSize;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER KernelTime;
} WTS_PROCESS_INFO_EXW, *PWTS_PROCESS_INFO_EXW;

typedef enum _WTS_TYPE_CLASS {
  WTSTypeProcessInfoLevel0,
  WTSTypeProcessInfoLevel1,
  WTSTypeSessionInfoLevel1,
} WTS_TYPE_CLASS;

WINBOOL WINAPI WTSEnumerateProcessesExW(
  HANDLE hServer,
  DWORD* pLevel,
  DWORD SessionId,
  LPWSTR* ppProcessInfo,
  DWORD* pCount);
WINBOOL WINAPI WTSFreeMemoryExW(
  WTS_TYPE_CLASS WTSTypeClass,
  PVOID pMemory,
  ULONG NumberOfEntries);

}
#endif
