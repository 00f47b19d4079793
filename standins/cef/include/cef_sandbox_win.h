#pragma once

// The Windows sandbox's information, created before CefExecuteProcess or
// CefInitialize and destroyed after them.

#ifdef __cplusplus
extern "C" {
#endif

void* cef_sandbox_info_create(void);
void cef_sandbox_info_destroy(void* sandbox_info);

#ifdef __cplusplus
}

class CefScopedSandboxInfo {
 public:
  CefScopedSandboxInfo() {
    mSandboxInfo = cef_sandbox_info_create();
  }
  ~CefScopedSandboxInfo() {
    cef_sandbox_info_destroy(mSandboxInfo);
  }
  CefScopedSandboxInfo(const CefScopedSandboxInfo&) = delete;
  CefScopedSandboxInfo& operator=(const CefScopedSandboxInfo&) = delete;

  void* sandbox_info() const {
    return mSandboxInfo;
  }

 private:
  void* mSandboxInfo;
};
#endif
