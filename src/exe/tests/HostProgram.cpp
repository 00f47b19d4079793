/*
 * Runs the built host program as a child process from tests and collects what it leaves behind.
 * Short runs send standard output and error to inheritable temporary files, which are read back
 * with CR LF folded to LF. Long-lived hosts, plain or under a debugger, are stopped through the
 * stop event once they have created it. Helpers read the host's log file and poll the shared block
 * for new keep-alive stamps and published frames. Each test sets the host's log level in the
 * registry beforehand and removes it afterwards.
 */
#include "HostProgram.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "DataFolders.h"
#include "StopEvent.h"

namespace {

// How long a host gets to end after it was asked to.
constexpr DWORD StopTimeMs = 60'000;
// SetUp writes LogLevelValue under this key for the current user and TearDown deletes only that
// value.
constexpr wchar_t LogLevelKey[] = L"Software\\Quorvath\\Corvane VR";
constexpr wchar_t LogLevelValue[] = L"LogLevel-corvane_vr.exe";

// An inheritable temporary file for a child's output, deleted when closed.
wil::unique_handle OutputFile(const std::filesystem::path& path) {
  // Inheritable so the child can use the handle as its standard output or error. Delete-on-close
  // removes the file once the last handle, here or in the child, is closed.
  SECURITY_ATTRIBUTES inherit {.nLength = sizeof(SECURITY_ATTRIBUTES), .bInheritHandle = TRUE};
  wil::unique_handle file {CreateFileW(
    path.c_str(),
    GENERIC_READ | GENERIC_WRITE,
    FILE_SHARE_READ | FILE_SHARE_WRITE,
    &inherit,
    CREATE_ALWAYS,
    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
    nullptr)};
  // CreateFileW signals failure with INVALID_HANDLE_VALUE rather than null, and wil::unique_handle
  // treats only null as empty. Releasing it keeps the destructor from closing a handle that is not
  // valid.
  if (file.get() == INVALID_HANDLE_VALUE) {
    static_cast<void>(file.release());
    throw std::runtime_error("CreateFileW failed");
  }
  return file;
}

// The text a child wrote, with its CR LF line ends read as LF.
std::string ReadText(HANDLE file) {
  // The child wrote through the same open file and left its position at the end, so reading must
  // start again from the beginning.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string text;
  char buffer[4096];
  DWORD read {};
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    for (DWORD i = 0; i < read; ++i) {
      // Checking the text already collected, not the previous byte in the buffer, also folds a CR
      // LF pair split across two 4096-byte reads. For example, "a\r" followed by "\nb" becomes
      // "a\nb".
      if (buffer[i] == '\n' && text.ends_with('\r')) {
        text.back() = '\n';
      } else {
        text += buffer[i];
      }
    }
  }
  return text;
}

// The built program, by its Windows path: Wine shows the build machine's
// root as drive Z.
std::wstring HostProgramPath() {
  // CORVANE_VR_EXE is a string literal joined to the drive prefix. A build path "/b/x.exe" becomes
  // "Z:\b\x.exe".
  std::wstring path {L"Z:" CORVANE_VR_EXE};
  std::ranges::replace(path, L'/', L'\\');
  return path;
}

// The host's last line once it has set up its pages.
const std::string PagesLoadedLine {"\u2139\uFE0F \u2705 Attached to shared memory and initialized overlays"};

// A host that is still starting has no stop event yet. `wait` gives the
// host's exit code, or STILL_ACTIVE, after waiting up to its time-out.
void StopHost(const std::function<DWORD(DWORD)>& wait) {
  // Each poll ends early if the host has already exited, and otherwise retries the stop event
  // until the host has created it. The final wait then gives the host up to StopTimeMs to end.
  WaitUntil(
    [&] { return wait(0) != STILL_ACTIVE || SUCCEEDED(SignalStopEvent()); },
    std::chrono::milliseconds(StopTimeMs));
  wait(StopTimeMs);
}

std::filesystem::path UniqueTempPath(const std::wstring& stem) {
  // The process id and a counter that grows with every call keep names distinct across calls and
  // across test processes running at once.
  static std::atomic<int> counter;
  return std::filesystem::temp_directory_path()
    / (stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
}

}// namespace

std::filesystem::path HostLogPath() {
  return GetLogsFolder() / "corvane_vr.log";
}

std::vector<LogCapture::Line> HostLogLines() {
  return LogCapture::ReadLines(HostLogPath());
}

bool HostLogHas(const std::string& level, const std::string& text) {
  const auto lines = HostLogLines();
  return std::ranges::find(lines, LogCapture::Line {level, text}) != lines.end();
}

bool WaitForHostLog(const std::string& level, const std::string& text) {
  return WaitUntil([&] { return HostLogHas(level, text); });
}

std::string HostTestPageUrl(const std::string& name) {
  return std::string {"file://"} + CORVANE_TEST_PAGES + "/" + name;
}

ConfigurationFile::ConfigurationFile()
  : mPath(UniqueTempPath(L"corvane-host-config") / "config.json") {
  std::filesystem::create_directories(mPath.parent_path());
}

ConfigurationFile::~ConfigurationFile() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(mPath.parent_path(), ignored);
}

void ConfigurationFile::Write(const std::string& text) const {
  // Binary mode writes the text byte for byte, with no LF to CR LF conversion, and trunc drops any
  // earlier content.
  std::ofstream file {mPath, std::ios::binary | std::ios::trunc};
  file << text;
}

std::string ConfigurationFile::Read() const {
  std::ifstream file {mPath, std::ios::binary};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

HostResult RunHostToEnd(const std::vector<std::wstring>& args) {
  const auto output = OutputFile(UniqueTempPath(L"corvane-host-output"));
  const auto error = OutputFile(UniqueTempPath(L"corvane-host-error"));
  ChildProcess host {HostProgramPath(), args, output.get(), error.get()};
  HostResult result;
  // Both files are read only after the wait, once the child has had its chance to write
  // everything.
  result.mExitCode = host.Wait(StopTimeMs);
  result.mOutput = ReadText(output.get());
  result.mError = ReadText(error.get());
  return result;
}

namespace {

// The log of an earlier host must not pass for this one's.
std::wstring RemoveEarlierLog(std::wstring image) {
  std::error_code ignored;
  // This runs in the member initializer, before the host process starts, so any log found later
  // was written by this host.
  std::filesystem::remove(HostLogPath(), ignored);
  return image;
}

}// namespace

RunningHost::RunningHost(const std::vector<std::wstring>& args)
  : mProcess(RemoveEarlierLog(HostProgramPath()), args) {
}

RunningHost::~RunningHost() {
  // The test's own view of the block is released before the host is stopped, so this process does
  // not keep the named block open after the host ends.
  mMapping.reset();
  StopHost([this](DWORD milliseconds) { return mProcess.Wait(milliseconds); });
}

DWORD RunningHost::WaitForExit(std::chrono::milliseconds timeout) {
  return mProcess.Wait(static_cast<DWORD>(timeout.count()));
}

IPC::SharedMemory& RunningHost::WaitForBlock() {
  // The block is opened once and cached. The host is only looked for after it has logged that its
  // pages are initialized, and a timeout or a missing block throws.
  if (!mMapping) {
    if (!WaitForHostLog("Info", PagesLoadedLine)) {
      throw std::runtime_error("The host did not load its pages");
    }
    auto mapping = SharedMemoryMapping::OpenExisting();
    if (!mapping) {
      throw std::runtime_error("No shared block");
    }
    mMapping.emplace(std::move(*mapping));
  }
  return *mMapping->Get();
}

DebuggedHost::DebuggedHost(const std::vector<std::wstring>& args, std::string holdAt)
  : DebuggedProcess(
      RemoveEarlierLog(HostProgramPath()),
      ProgramCommandLine(HostProgramPath(), args),
      std::move(holdAt)) {
}

DebuggedHost::~DebuggedHost() {
  Release();
  StopHost([this](DWORD milliseconds) { return Wait(milliseconds); });
}

bool DebuggedHost::WaitForPages() {
  return WaitForDebugString(
    PagesLoadedLine, static_cast<DWORD>(std::chrono::milliseconds(HostWaitTime).count()));
}

bool WaitForKeepAliveStamp(IPC::SharedMemory& block) {
  // The stamp is taken before waiting, so success means the host wrote a different keep-alive time
  // after this call.
  const auto stamp = std::atomic_ref(block.mKeepAliveTime).load();
  return WaitUntil([&] { return std::atomic_ref(block.mKeepAliveTime).load() != stamp; });
}

std::optional<PublishedFrame> WaitForSlotFrame(
  FrameReader& reader,
  IPC::Overlay& slot,
  const std::function<bool(const PublishedFrame&)>& wanted) {
  std::optional<PublishedFrame> found;
  uint64_t lastRead {};
  WaitUntil([&] {
    const auto frame = std::atomic_ref(slot.mFrameCount).load();
    // A count of zero means nothing has been published yet. A count equal to the last frame read
    // means reading again would return the same newest frame. Frames published between two polls
    // are skipped, and only the newest is offered to wanted.
    if (frame == 0 || frame == lastRead) {
      return false;
    }
    auto published = reader.ReadNewestFrame();
    lastRead = published.mFrame;
    if (wanted(published)) {
      found = std::move(published);
    }
    return found.has_value();
  });
  return found;
}

void HostProgramTest::SetUp() {
  // Written before every test, so the host runs at this level. HostEntryTests filters out the
  // Verbose lines this produces.
  const DWORD verbose = 0;
  ASSERT_EQ(
    RegSetKeyValueW(HKEY_CURRENT_USER, LogLevelKey, LogLevelValue, REG_DWORD, &verbose, sizeof(verbose)),
    ERROR_SUCCESS);
}

void HostProgramTest::TearDown() {
  // Only the value is deleted and the key is left in place.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, LogLevelKey, LogLevelValue);
}
