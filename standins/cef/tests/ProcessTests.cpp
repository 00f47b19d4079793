// What the stand-in leaves behind: nothing, however the program ends, and
// a clear error when Chromium cannot run.

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include <ChildProcess.h>

#include "CefTestApp.h"
#include "WaitUntil.h"

namespace {

// Unix processes (through Wine's view of /proc) whose command line
// contains `text`.
std::vector<std::string> UnixProcessesMentioning(const std::string& text) {
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry {};
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return found;
  }
  do {
    const std::wstring name(entry.cFileName);
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) {
      continue;
    }
    std::ifstream file(std::filesystem::path(L"Z:\\proc\\" + name + L"\\cmdline"), std::ios::binary);
    std::stringstream commandLine;
    commandLine << file.rdbuf();
    std::string line = commandLine.str();
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) {
      found.push_back(line);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The running processes that `parent` started. Process ids are reused: once
// the parent has ended, a process with its id as parent is only its own
// when it was made before the parent ended.
std::vector<DWORD> ChildrenOf(const ChildProcess& parent) {
  FILETIME created {}, exited {}, kernel {}, user {};
  GetProcessTimes(parent.Handle(), &created, &exited, &kernel, &user);
  const bool ended = WaitForSingleObject(parent.Handle(), 0) == WAIT_OBJECT_0;
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry {sizeof(entry)};
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != parent.Id()) {
      continue;
    }
    if (ended) {
      const HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
      if (!child) {
        continue;
      }
      FILETIME childCreated {}, childExited {};
      const bool known = GetProcessTimes(child, &childCreated, &childExited, &kernel, &user);
      CloseHandle(child);
      if (known && FileTimeValue(childCreated) > FileTimeValue(exited)) {
        continue;
      }
    }
    children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

bool ProfilesLeft(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "cache", error)) {
    if (entry.path().filename().wstring().starts_with(L"cef-standin-profile-")) {
      return true;
    }
  }
  return false;
}

std::string ReadLog(const std::filesystem::path& folder) {
  std::ifstream file(folder / "cef.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits, without CEF, until nothing of the child's CEF is left.
bool NothingLeftOf(const ChildProcess& child, const std::filesystem::path& folder) {
  const std::string profile = "cef-standin-profile-" + std::to_string(child.Id()) + "-";
  if (WaitUntil(
        [&] {
          return UnixProcessesMentioning(profile).empty() && ChildrenOf(child).empty()
            && !ProfilesLeft(folder);
        },
        DefaultPatience,
        std::chrono::milliseconds(100))) {
    return true;
  }
  for (const auto& process : UnixProcessesMentioning(profile)) {
    ADD_FAILURE() << "left running: " << process.substr(0, 200);
  }
  for (const auto id : ChildrenOf(child)) {
    ADD_FAILURE() << "child process left running: " << id;
  }
  if (ProfilesLeft(folder)) {
    ADD_FAILURE() << "profile left in " << folder.string();
  }
  return false;
}

std::filesystem::path NewFolder(const char* name) {
  const auto folder = TestFolder() / name;
  std::filesystem::create_directories(folder);
  return folder;
}

// CEF with one browser showing a page, as in the host.
int RunCefWithAPage(const std::wstring& folder) {
  CefRefPtr<TestRenderApp> app = new TestRenderApp;
  if (!CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), TestSettings(folder), app, nullptr)) {
    return 2;
  }
  CefRefPtr<TestClient> client = new TestClient(200, 100);
  CefWindowInfo windowInfo;
  windowInfo.SetAsWindowless(nullptr);
  CefBrowserHost::CreateBrowser(windowInfo, client, TestPageUrl("idle.html"), CefBrowserSettings(), nullptr, nullptr);
  return RunUntil([&] { return !client->Frames().empty(); }) ? 0 : 3;
}

CORVANE_TEST_CHILD(CefShowsAPageAndShutsDown) {
  const int result = RunCefWithAPage(args.at(0));
  if (result != 2) {
    CefShutdown();
  }
  return result;
}

CORVANE_TEST_CHILD(CefShowsAPageUntilKilled) {
  const int result = RunCefWithAPage(args.at(0));
  TestSignal(args.at(1)).Set();
  if (result == 0) {
    RunUntil([] { return false; }, std::chrono::minutes(5));
  }
  return result;
}

// Shows a page at 200 x 100, then asks for the view rectangle `args[1]` x
// `args[2]`; returns only when CEF lets it live.
CORVANE_TEST_CHILD(CefResizesAPage) {
  CefRefPtr<TestRenderApp> app = new TestRenderApp;
  if (!CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), TestSettings(args.at(0)), app, nullptr)) {
    return 2;
  }
  CefRefPtr<TestClient> client = new TestClient(200, 100);
  CefWindowInfo windowInfo;
  windowInfo.SetAsWindowless(nullptr);
  CefBrowserHost::CreateBrowser(windowInfo, client, TestPageUrl("idle.html"), CefBrowserSettings(), nullptr, nullptr);
  if (!RunUntil([&] { return !client->Frames().empty(); })) {
    return 3;
  }
  client->SetViewSize(std::stoi(args.at(1)), std::stoi(args.at(2)));
  client->Browser()->GetHost()->WasResized();
  const size_t frames = client->Frames().size();
  const bool painted = RunUntil([&] {
    const auto& all = client->Frames();
    return all.size() > frames && all.back().mWidth == std::stoi(args.at(1));
  });
  CefShutdown();
  return painted ? 0 : 4;
}

CORVANE_TEST_CHILD(CefInitialize) {
  CefRefPtr<TestRenderApp> app = new TestRenderApp;
  if (!CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), TestSettings(args.at(0)), app, nullptr)) {
    return 2;
  }
  CefShutdown();
  return 0;
}

TEST(CefProcesses, ShutdownLeavesNoProcessBehind) {
  const auto folder = NewFolder("shutdown");
  ChildProcess child("CefShowsAPageAndShutsDown", {folder.wstring()});
  ASSERT_EQ(child.Wait(120'000), 0u) << ReadLog(folder);
  EXPECT_TRUE(NothingLeftOf(child, folder));
  EXPECT_NE(ReadLog(folder).find("Chromium ended with status 0"), std::string::npos) << ReadLog(folder);
}

TEST(CefProcesses, AKilledProgramLeavesNoProcessBehind) {
  const auto folder = NewFolder("killed");
  const std::wstring signalName = L"cef-standin-test-ready-" + std::to_wstring(GetCurrentProcessId());
  TestSignal ready(signalName);
  ChildProcess child("CefShowsAPageUntilKilled", {folder.wstring(), signalName});
  ASSERT_TRUE(ready.Wait(120'000));
  ASSERT_FALSE(UnixProcessesMentioning("cef-standin-profile-" + std::to_string(child.Id()) + "-").empty());
  ASSERT_FALSE(ChildrenOf(child).empty());
  child.Kill();
  EXPECT_TRUE(NothingLeftOf(child, folder));
}

struct ViewRectCase {
  int mWidth;
  int mHeight;
  // The log's line for the failed check; empty when the size is valid.
  const char* mCheck;
};

void PrintTo(const ViewRectCase& c, std::ostream* out) {
  *out << c.mWidth << " x " << c.mHeight;
}

class CefViewRectTest : public testing::TestWithParam<ViewRectCase> {};

// As in CEF, an empty view rectangle is a failed check that ends the
// browser process at once.
TEST_P(CefViewRectTest, EmptyViewEndsTheProcessAsAFailedCheck) {
  const auto& param = GetParam();
  const auto folder = NewFolder(("view-" + std::to_string(param.mWidth) + "x" + std::to_string(param.mHeight)).c_str());
  ChildProcess child(
    "CefResizesAPage", {folder.wstring(), std::to_wstring(param.mWidth), std::to_wstring(param.mHeight)});
  const DWORD exitCode = child.Wait(120'000);
  const std::string log = ReadLog(folder);
  if (*param.mCheck == '\0') {
    EXPECT_EQ(exitCode, 0u) << log;
    EXPECT_EQ(log.find(":FATAL:"), std::string::npos) << log;
  } else {
    EXPECT_EQ(exitCode, static_cast<DWORD>(EXCEPTION_BREAKPOINT)) << log;
    EXPECT_NE(log.find(std::string(":FATAL:cef_standin] ") + param.mCheck), std::string::npos) << log;
  }
  EXPECT_TRUE(NothingLeftOf(child, folder));
}

INSTANTIATE_TEST_SUITE_P(
  Sizes,
  CefViewRectTest,
  testing::Values(
    ViewRectCase {300, 150, ""},
    ViewRectCase {0, 0, "Check failed: rect.width > 0 (0 vs. 0)"},
    ViewRectCase {300, -1, "Check failed: rect.height > 0 (-1 vs. 0)"}),
  [](const testing::TestParamInfo<ViewRectCase>& info) {
    const auto name = [](int value) { return value < 0 ? "minus" + std::to_string(-value) : std::to_string(value); };
    return name(info.param.mWidth) + "x" + name(info.param.mHeight);
  });

struct BrokenChromium {
  const char* mExecutable;
  const char* mError;
};

class CefBrokenChromiumTest : public testing::TestWithParam<BrokenChromium> {};

TEST_P(CefBrokenChromiumTest, InitializeFailsWithAClearErrorAndLeavesNothing) {
  const auto folder = NewFolder(GetParam().mError[0] == 'w' ? "missing" : "failing");
  SetEnvironmentVariableA("CORVANE_CEF_CHROMIUM", GetParam().mExecutable);
  ChildProcess child("CefInitialize", {folder.wstring()});
  SetEnvironmentVariableA("CORVANE_CEF_CHROMIUM", nullptr);
  EXPECT_EQ(child.Wait(120'000), 2u);
  const std::string log = ReadLog(folder);
  EXPECT_NE(log.find(std::string("CefInitialize failed: ") + GetParam().mError), std::string::npos) << log;
  EXPECT_TRUE(NothingLeftOf(child, folder));
}

INSTANTIATE_TEST_SUITE_P(
  Executables,
  CefBrokenChromiumTest,
  testing::Values(
    BrokenChromium {"/nonexistent/chromium", "Chromium cannot be started: /nonexistent/chromium was not found"},
    BrokenChromium {"/bin/false", "Chromium ended with status 1 before it was ready"}),
  [](const testing::TestParamInfo<BrokenChromium>& info) {
    return info.index == 0 ? "Missing" : "FailingAtStart";
  });

}// namespace
