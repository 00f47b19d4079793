// What the stand-in leaves behind: nothing, however the program ends, and
// a clear error when Chromium cannot run.

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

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

// Wine hands out an ended process's id again, and its process list keeps
// each process's creator's id after the creator ended: a process listed
// with the parent's id is the parent's only when it was made while the
// parent lived.
bool MadeWhileAlive(uint64_t created, uint64_t parentCreated, std::optional<uint64_t> parentExited) {
  return created >= parentCreated && (!parentExited || created <= *parentExited);
}

struct ListedProcess {
  DWORD mId;
  std::wstring mImage;
  // 0 when the process's times cannot be read.
  uint64_t mCreated;
};

// Where the creation time tells a leftover from a process that only has
// the parent's old id.
std::string Describe(const ListedProcess& process, const ChildProcess& parent) {
  if (process.mCreated == 0) {
    return fmt::format("{} {}, made at an unknown time", process.mId, std::filesystem::path(process.mImage).string());
  }
  FILETIME created {}, exited {}, kernel {}, user {};
  GetProcessTimes(parent.Handle(), &created, &exited, &kernel, &user);
  const double seconds = (static_cast<double>(process.mCreated) - static_cast<double>(FileTimeValue(created))) / 1e7;
  return fmt::format(
    "{} {}, made {:.3f} s {} its parent, process {}, started",
    process.mId,
    std::filesystem::path(process.mImage).string(),
    std::abs(seconds),
    seconds < 0 ? "before" : "after",
    parent.Id());
}

// The running processes that `parent` started.
std::vector<ListedProcess> ChildrenOf(const ChildProcess& parent) {
  FILETIME created {}, exited {}, kernel {}, user {};
  GetProcessTimes(parent.Handle(), &created, &exited, &kernel, &user);
  std::optional<uint64_t> parentExited;
  if (WaitForSingleObject(parent.Handle(), 0) == WAIT_OBJECT_0) {
    parentExited = FileTimeValue(exited);
  }
  std::vector<ListedProcess> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry {sizeof(entry)};
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != parent.Id()) {
      continue;
    }
    const HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!child) {
      continue;
    }
    FILETIME childCreated {}, childExited {};
    const bool known = GetProcessTimes(child, &childCreated, &childExited, &kernel, &user);
    CloseHandle(child);
    // A process whose times cannot be read counts: a leftover must not hide.
    if (known && !MadeWhileAlive(FileTimeValue(childCreated), FileTimeValue(created), parentExited)) {
      continue;
    }
    children.push_back({entry.th32ProcessID, entry.szExeFile, known ? FileTimeValue(childCreated) : 0});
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
  for (const auto& process : ChildrenOf(child)) {
    ADD_FAILURE() << "child process left running: " << Describe(process, child);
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

TEST(CefProcesses, OnlyProcessesMadeWhileTheParentLivedAreItsChildren) {
  constexpr uint64_t Started = 1000;
  constexpr uint64_t Ended = 2000;
  struct Case {
    uint64_t mCreated;
    std::optional<uint64_t> mParentExited;
    bool mChild;
  };
  for (const auto& [created, parentExited, child] : {
         // A process of the session's start that a long-ended process
         // made, listed under an id that the parent got again.
         Case {10, std::nullopt, false},
         Case {10, Ended, false},
         Case {Started, std::nullopt, true},
         Case {1500, std::nullopt, true},
         Case {1500, Ended, true},
         Case {Ended, Ended, true},
         // Made by a later process that was given the parent's id.
         Case {2001, Ended, false},
       }) {
    EXPECT_EQ(MadeWhileAlive(created, Started, parentExited), child)
      << "made at " << created << ", parent ended " << (parentExited ? std::to_string(*parentExited) : "never");
  }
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
  const char* mName;
  const char* mExecutable;
  const char* mError;
  // The render process's own line about it, if it has one.
  const char* mRendererError;
};

void PrintTo(const BrokenChromium& c, std::ostream* out) {
  *out << c.mExecutable;
}

class CefBrokenChromiumTest : public testing::TestWithParam<BrokenChromium> {};

TEST_P(CefBrokenChromiumTest, InitializeFailsWithAClearErrorAndLeavesNothing) {
  const auto& param = GetParam();
  const auto folder = NewFolder(param.mName);
  SetEnvironmentVariableA("CORVANE_CEF_CHROMIUM", param.mExecutable);
  ChildProcess child("CefInitialize", {folder.wstring()});
  SetEnvironmentVariableA("CORVANE_CEF_CHROMIUM", nullptr);
  EXPECT_EQ(child.Wait(120'000), 2u);
  const std::string log = ReadLog(folder);
  EXPECT_NE(log.find(std::string("CefInitialize failed: ") + param.mError), std::string::npos) << log;
  if (param.mRendererError) {
    EXPECT_NE(log.find(param.mRendererError), std::string::npos) << log;
  }
  // Every process ended on its own, in its own time.
  EXPECT_EQ(log.find("did not end; it is killed"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not close; it is killed"), std::string::npos) << log;
  EXPECT_TRUE(NothingLeftOf(child, folder));
}

INSTANTIATE_TEST_SUITE_P(
  Executables,
  CefBrokenChromiumTest,
  testing::Values(
    BrokenChromium {
      "Missing", "/nonexistent/chromium", "Chromium cannot be started: /nonexistent/chromium was not found", nullptr},
    BrokenChromium {"FailingAtStart", "/bin/false", "Chromium ended with status 1 before it was ready", nullptr},
    BrokenChromium {
      "TakingOneDevToolsClient",
      CEF_TEST_ONE_CLIENT_CHROMIUM,
      "the render process ended before it was ready",
      "The render process cannot reach Chromium"}),
  [](const testing::TestParamInfo<BrokenChromium>& info) { return info.param.mName; });

}// namespace
