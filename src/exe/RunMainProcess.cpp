#include "RunMainProcess.h"

#include <windows.h>

#include <include/cef_version.h>
#include <wil/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "CommandLineArguments.h"
#include "CorvaneMainProcess.h"
#include "DataFolders.h"
#include "PerformanceCounter.h"
#include "SharedMemoryMapping.h"
#include "StopEvent.h"
#include "TextConversion.h"
#include "UserConfiguration.h"
#include "Version.h"
#include "WakeableThread.h"
#include "dprint.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;

// Re-opens the standard streams on the console of the program that started
// the host, so that the usage and error texts reach its terminal. Without
// such a console the streams stay as the host was given them: re-opened on
// a console that is not there, they would be closed.
void AttachParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  struct Stream {
    DWORD mHandle;
    FILE* mStream;
    const char* mDevice;
    const char* mMode;
  };
  for (const auto& [handle, stream, device, mode]: {
         Stream {STD_INPUT_HANDLE, stdin, "CONIN$", "r"},
         Stream {STD_OUTPUT_HANDLE, stdout, "CONOUT$", "w"},
         Stream {STD_ERROR_HANDLE, stderr, "CONOUT$", "w"},
       }) {
    const auto standard = GetStdHandle(handle);
    if (standard && standard != INVALID_HANDLE_VALUE) {
      FILE* reopened {};
      freopen_s(&reopened, device, mode, stream);
    }
  }
}

// The log of the host that ran last, which may have crashed, is kept: a
// one-shot action adds its lines to it, and a start of the host moves it
// aside before emptying the log. A running host holds its log open, and its
// log stays where it is.
void OpenLog(bool hostStart) {
  const auto log = GetLogsFolder() / "corvane_vr.log";
  if (hostStart) {
    auto previous = log;
    previous.replace_filename("corvane_vr.previous.log");
    MoveFileExW(log.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  OpenLogFileFromRegistry(
    L"LogLevel-corvane_vr.exe",
    LogLevel::Info,
    log,
    hostStart ? LogFileOpening::Truncate : LogFileOpening::Append);
}

int RequestRecenter() {
  auto mapping = SharedMemoryMapping::OpenExisting();
  if (!mapping) {
    DPrintWarning(
      "Failed to recenter: can't attach to SHM - {:#010x}", static_cast<uint32_t>(mapping.error()));
    return ExitFailure;
  }
  auto& block = *mapping->Get();
  std::atomic_ref(block.mRecenterCount).fetch_add(1);
  // Dismisses the welcome page.
  std::atomic_ref(block.mWelcomeShownSince).store(0);
  DPrintVerbose("Recentered");
  return ExitSuccess;
}

int RequestScreenshots() {
  auto mapping = SharedMemoryMapping::OpenExisting();
  if (!mapping) {
    DPrintWarning(
      "Failed to trigger screenshots: can't attach to SHM - {:#010x}",
      static_cast<uint32_t>(mapping.error()));
    return ExitFailure;
  }
  auto& block = *mapping->Get();
  for (size_t index = 0;
       index < std::atomic_ref(block.mOverlayCount).load() && index < IPC::SharedMemory::MaxOverlayCount;
       ++index) {
    std::atomic_ref(block.mOverlays[index].mScreenshotRequestCount).fetch_add(1);
  }
  return ExitSuccess;
}

int RequestStop() {
  if (FAILED(SignalStopEvent())) {
    return ExitFailure;
  }
  DPrintInfo(L"Send stop event due to --stop: {}", std::wstring_view {GetCommandLineW()});
  return ExitSuccess;
}

// False, after the error, when the file does not exist or cannot be tested.
bool ConfigurationFileExists(const std::filesystem::path& path) {
  try {
    if (!std::filesystem::exists(path)) {
      DPrintError("Configuration file `{}` does not exist", ToUtf8(path.wstring()));
      return false;
    }
  } catch (const std::filesystem::filesystem_error& e) {
    DPrintError(
      "Failed to test if configuration file `{}` exists: {}", ToUtf8(path.wstring()), e.what());
    return false;
  }
  return true;
}

// The parent program, when it can be watched; the keep-alive thread quits
// when it ends.
wil::unique_handle OpenParentProcess(uint64_t pid) {
  if (pid == 0) {
    return {};
  }
  // A value beyond the 32 bits of a process id names no process; cut down,
  // it could name another one.
  wil::unique_handle parent;
  if (pid <= std::numeric_limits<DWORD>::max()) {
    parent.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  if (!parent || parent.get() == INVALID_HANDLE_VALUE) {
    DPrintWarning(
      "--parent-pid provided ({}), but unable to open HANDLE: {:#010x}",
      pid,
      static_cast<uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
    static_cast<void>(parent.release());
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  auto size = static_cast<DWORD>(path.size());
  while (!QueryFullProcessImageNameW(parent.get(), 0, path.data(), &size)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      // Only the log line needs the path; the parent is watched all the same.
      DPrintWarning(
        "Watching parent process {}, whose path cannot be read: {:#010x}",
        pid,
        static_cast<uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
      return parent;
    }
    path.resize(path.size() * 2);
    size = static_cast<DWORD>(path.size());
  }
  path.resize(size);
  DPrintInfo(L"Watching parent process {}: {}", pid, path);
  return parent;
}

// Gives every overlay its id (an empty one takes the instance GUID) and
// refuses two with the same id, disabled ones and empty ids included.
bool AssignOverlayIds(UserConfiguration::TopLevel& config, std::set<std::string>& ids) {
  for (auto& overlay: config.overlays) {
    if (overlay.id.empty() && overlay.instanceGuid) {
      overlay.id = *overlay.instanceGuid;
    }
    overlay.instanceGuid.reset();
    if (!ids.insert(overlay.id).second) {
      DPrintError("Multiple overlays with the same ID: `{}`", overlay.id);
      return false;
    }
  }
  return true;
}

void LogConfiguration(const std::filesystem::path& path, const UserConfiguration::TopLevel& config) {
  DPrintInfo("Loaded configuration file: {}", ToUtf8(path.wstring()));
  const auto text = glz::write<UserConfiguration::WriteOptions>(config);
  DPrintVerbose("User configuration:\n{}", text ? *text : std::string {"error"});
}

// Until the main process's keep-alive thread runs, the claim's stamp is kept
// fresh here: reading the configuration and making the Direct3D device may
// take longer than the second after which another host takes the block.
void KeepClaimFresh(IPC::SharedMemory& block, const WakeableThread& thread) {
  do {
    std::atomic_ref(block.mKeepAliveTime).store(PerformanceCounterNow());
  } while (!thread.WaitForStop(IPC::KeepAliveIntervalMs));
}

// Pages render off-screen into shared textures; the browsers say who they
// are.
void FillCefSettings(CefSettings& settings) {
  settings.windowless_rendering_enabled = 1;
  CefString(&settings.log_file).FromWString((GetLogsFolder() / "cef.log").wstring());
  CefString(&settings.user_agent_product)
    .FromString(fmt::format("CorvaneVR/{} Chromium/{}.0.0.0", Version::String, CHROME_VERSION_MAJOR));
  CefString(&settings.root_cache_path).FromWString(GetChromiumFolder().wstring());
}

}// namespace

int RunMainProcess(const CefMainArgs& mainArgs, void* sandboxInfo) {
  const auto com = wil::CoInitializeEx(COINIT_APARTMENTTHREADED);
  AttachParentConsole();

  auto arguments = ParseCommandLine(GetCommandLineW(), stdout, stderr);
  if (!arguments) {
    return arguments.error();
  }
  OpenLog(!arguments->mRecenter && !arguments->mScreenshot && !arguments->mStop);
  if (arguments->mRecenter) {
    return RequestRecenter();
  }
  if (arguments->mScreenshot) {
    return RequestScreenshots();
  }
  if (arguments->mStop) {
    return RequestStop();
  }

  const auto& configPath = arguments->mConfig;
  if (configPath.empty()) {
    DPrintError("Configuration file was not provided");
    return ExitFailure;
  }
  if (!ConfigurationFileExists(configPath)) {
    return ExitFailure;
  }

  // Released in reverse order: the block is closed as owner (zeroed unless
  // another host took it over) before the parent handle.
  const auto parent = OpenParentProcess(arguments->mParentPid);
  auto mapping = SharedMemoryMapping::Create();
  if (!mapping) {
    DPrintError(
      "Failed to create shared memory client: {:#010x}", static_cast<uint32_t>(mapping.error()));
    return ExitFailure;
  }
  WakeableThread claim;
  claim.Start([&block = *mapping->Get()](const WakeableThread& thread) {
    KeepClaimFresh(block, thread);
  });

  auto config = LoadUserConfiguration(configPath);
  if (!config) {
    DPrintError("Invalid configuration file");
    return ExitFailure;
  }
  std::set<std::string> ids;
  if (!AssignOverlayIds(*config, ids)) {
    return ExitFailure;
  }
  LogConfiguration(configPath, *config);

  CefRefPtr<CorvaneMainProcess> mainProcess
    = new CorvaneMainProcess(parent.get(), configPath, std::move(*config), mapping->Get());
  claim.Stop();
  {
    CefSettings settings;
    FillCefSettings(settings);
    // Without CEF there are no pages to show, and CEF allows no other call.
    if (!CefInitialize(mainArgs, settings, mainProcess, sandboxInfo)) {
      DPrintError("Failed to initialize CEF: exit code {}", CefGetExitCode());
      mainProcess->StopUiTasks();
      return ExitFailure;
    }
    // A quit asked for during start-up ends it here; one asked for from
    // now on reaches the loop.
    if (!mainProcess->IsQuitRequested()) {
      mainProcess->LoadOverlays();
    }
    if (!mainProcess->IsQuitRequested()) {
      CefRunMessageLoop();
    }
    mainProcess->StopUiTasks();
    CefShutdown();
  }
  mainProcess = nullptr;
  return ExitSuccess;
}
