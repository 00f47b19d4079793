/*
 * Runs the folder getters in child processes, each against a throwaway profile. FreshProfile
 * creates an empty local application data folder and a registry key whose User Shell Folders value
 * points at that folder, then passes the key and folder to a named child. The child opens the key
 * and overrides HKEY_CURRENT_USER with it, so the getters look for the data folder below the
 * throwaway folder. Each child's nonzero exit code names the first check that failed; the parent
 * test expects zero and may then inspect the folders. A fresh process per test is needed because
 * the tests expect the data folder to be resolved only once per process.
 */
#include <gmock/gmock.h>

#include <fmt/xchar.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DataFolders.h"

namespace fs = std::filesystem;

namespace {

// Subkey path that the constructor appends to the profile key, so an overridden HKEY_CURRENT_USER
// has the same layout below it as a real user hive.
constexpr wchar_t UserShellFolders[]
  = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A user profile of its own for one test: an empty local application data
// folder, and a registry key that, put in place of HKEY_CURRENT_USER in a
// child process, makes the system report that folder as the user's.
class FreshProfile {
 public:
  FreshProfile() {
    // The process id plus a counter keeps names distinct across test processes running in parallel
    // and across profiles in one process; for example, process 4242's second profile gets 4242-2.
    static std::atomic<int> counter;
    const auto unique = fmt::format(L"{}-{}", GetCurrentProcessId(), ++counter);
    mRoot = fs::temp_directory_path() / (L"corvane-profile-" + unique);
    mLocalAppData = mRoot / L"Local";
    fs::create_directories(mLocalAppData);
    mKey = L"Software\\CorvaneTests\\Profile-" + unique;
    const auto value = mLocalAppData.wstring();
    // RegSetKeyValueW creates the missing intermediate keys. The size counts the terminating null,
    // so a 40-character path is stored as 82 bytes.
    RegSetKeyValueW(
      HKEY_CURRENT_USER,
      (mKey + L"\\" + UserShellFolders).c_str(),
      L"Local AppData",
      REG_SZ,
      value.c_str(),
      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  // Copying is deleted because each copy's destructor would delete the same key and folder.
  FreshProfile(const FreshProfile&) = delete;
  FreshProfile& operator=(const FreshProfile&) = delete;
  // Removal errors go into an error code and are dropped, so cleanup never throws from the
  // destructor.
  ~FreshProfile() {
    RegDeleteTreeW(HKEY_CURRENT_USER, mKey.c_str());
    std::error_code ignored;
    fs::remove_all(mRoot, ignored);
  }

  // The order each child expects: index 0 is the key to open, and index 1 is the folder its data
  // folder must lie under.
  std::vector<std::wstring> ChildArgs() const {
    return {mKey, mLocalAppData.wstring()};
  }
  const std::wstring& Key() const {
    return mKey;
  }
  const fs::path& LocalAppData() const {
    return mLocalAppData;
  }
  // Must build the same path as DataFolderBelow, which the children use.
  fs::path DataFolder() const {
    return mLocalAppData / L"vudavurezoz" / L"Corvane VR";
  }

 private:
  fs::path mRoot;
  fs::path mLocalAppData;
  std::wstring mKey;
};

// In a child: the profile key's handle, opened before any override.
HKEY OpenProfileKey(const std::wstring& key) {
  HKEY handle {};
  RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle);
  return handle;
}

void UseProfile(HKEY key) {
  // Remaps HKEY_CURRENT_USER for the whole process. The handle must be opened before this call,
  // because a relative open made afterwards would resolve under the already remapped key.
  RegOverridePredefKey(HKEY_CURRENT_USER, key);
}

fs::path DataFolderBelow(const fs::path& localAppData) {
  return localAppData / L"vudavurezoz" / L"Corvane VR";
}

// Exit codes: 1 means a wrong logs path, 2 means the folder was not created, and 3 means a later
// call disagrees with the first or the data folder is not the logs folder's parent.
CORVANE_TEST_CHILD(FirstUseOfLogs) {
  UseProfile(OpenProfileKey(args.at(0)));
  const auto logs = GetLogsFolder();
  if (logs != DataFolderBelow(args.at(1)) / L"logs") {
    return 1;
  }
  if (!fs::is_directory(logs)) {
    return 2;
  }
  if (GetLogsFolder() != logs || GetDataFolder() != logs.parent_path()) {
    return 3;
  }
  return 0;
}

// Only the logs folder is requested, so the sibling folders chromium and screenshots must not
// appear as a side effect.
TEST(DataFoldersTest, FirstUseCreatesTheWholeTreeInOneGo) {
  FreshProfile profile;
  ChildProcess child {"FirstUseOfLogs", profile.ChildArgs()};
  EXPECT_EQ(child.Wait(), 0u);
  EXPECT_TRUE(fs::is_directory(profile.DataFolder() / L"logs"));
  EXPECT_FALSE(fs::exists(profile.DataFolder() / L"chromium"));
  EXPECT_FALSE(fs::exists(profile.DataFolder() / L"screenshots"));
}

// Arguments: 0 is the first key, 1 is the first profile's folder, and 2 is the second key. Both
// keys are opened before any override, because once the first override is in place a relative open
// would resolve under the first profile.
CORVANE_TEST_CHILD(DataFolderResolvedOnce) {
  const auto first = OpenProfileKey(args.at(0));
  const auto second = OpenProfileKey(args.at(2));
  UseProfile(first);
  // This first getter call is the one expected to fix the data folder for the rest of the process.
  GetLogsFolder();
  // Another profile from now on; the data folder must not be resolved again.
  UseProfile(second);
  const auto expected = DataFolderBelow(args.at(1));
  if (GetScreenshotsFolder() != expected / L"screenshots") {
    return 1;
  }
  if (GetChromiumFolder() != expected / L"chromium") {
    return 2;
  }
  // Code 3 checks that the chromium folder was actually created under the first profile, not
  // merely named.
  return fs::is_directory(expected / L"chromium") ? 0 : 3;
}

TEST(DataFoldersTest, DataFolderIsResolvedOncePerProcess) {
  FreshProfile first;
  FreshProfile second;
  ChildProcess child {
    "DataFolderResolvedOnce",
    {first.Key(), first.LocalAppData().wstring(), second.Key()}};
  EXPECT_EQ(child.Wait(), 0u);
  // Nothing may be created under the second profile, even though HKEY_CURRENT_USER pointed at it
  // when the later getters ran.
  EXPECT_FALSE(fs::exists(second.DataFolder()));
}

// Returns 0 when the call throws the file-system error for the folder.
template <class Getter>
int ExpectCreateError(Getter getter, const fs::path& folder) {
  try {
    getter();
    return 1;
  } catch (const fs::filesystem_error& e) {
    // Codes: 1 means no throw, 2 means an error on another path or with no error code, and 3 means
    // the message does not name create_directories.
    if (e.path1() != folder || !e.code()) {
      return 2;
    }
    return std::string_view {e.what()}.find("create_directories")
        != std::string_view::npos
      ? 0
      : 3;
  }
}

// A plain file with the name of the first folder below local app data blocks creating the data
// folder. Codes 10/11 and 20/21 give the failing getter and attempt, and codes 30/31 report
// failure after the file is removed.
CORVANE_TEST_CHILD(FileInTheWayOfData) {
  UseProfile(OpenProfileKey(args.at(0)));
  const fs::path localAppData {args.at(1)};
  const auto obstacle = localAppData / L"vudavurezoz";
  // The temporary stream is flushed and closed at the end of the statement, so the file exists
  // before the getters run.
  std::ofstream {obstacle} << "in the way";
  const auto dataFolder = DataFolderBelow(localAppData);
  // Two rounds show that a failure is not remembered: the second round must throw the same error
  // again, not return a cached value.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ExpectCreateError(&GetDataFolder, dataFolder) != 0) {
      return 10 + attempt;
    }
    if (ExpectCreateError(&GetLogsFolder, dataFolder) != 0) {
      return 20 + attempt;
    }
  }
  fs::remove(obstacle);
  if (GetLogsFolder() != dataFolder / L"logs") {
    return 30;
  }
  return fs::is_directory(dataFolder / L"logs") ? 0 : 31;
}

// Here the data folder exists but a file holds the logs folder's name. The error must name the
// logs path, and another subfolder must still resolve in the meantime.
CORVANE_TEST_CHILD(FileInTheWayOfLogs) {
  UseProfile(OpenProfileKey(args.at(0)));
  const auto dataFolder = DataFolderBelow(args.at(1));
  fs::create_directories(dataFolder);
  const auto logs = dataFolder / L"logs";
  std::ofstream {logs} << "in the way";
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ExpectCreateError(&GetLogsFolder, logs) != 0) {
      return 10 + attempt;
    }
  }
  if (GetScreenshotsFolder() != dataFolder / L"screenshots") {
    return 20;
  }
  // Once the obstacle is gone, the next call must create the logs folder, so no failed state was
  // kept.
  fs::remove(logs);
  if (GetLogsFolder() != logs) {
    return 30;
  }
  return fs::is_directory(logs) ? 0 : 31;
}

// The parameter is the name of the child to run, passed straight to ChildProcess.
class ObstacleTest : public testing::TestWithParam<const char*> {};

TEST_P(ObstacleTest, EveryCallThrowsUntilTheFileIsGone) {
  FreshProfile profile;
  ChildProcess child {GetParam(), profile.ChildArgs()};
  EXPECT_EQ(child.Wait(), 0u);
}

// The name generator turns each child name into the test suffix, giving for example
// Folders/ObstacleTest.EveryCallThrowsUntilTheFileIsGone/FileInTheWayOfData.
INSTANTIATE_TEST_SUITE_P(
  Folders,
  ObstacleTest,
  testing::Values("FileInTheWayOfData", "FileInTheWayOfLogs"),
  [](const auto& info) { return std::string {info.param}; });

// Eight threads spin on go and then call the getters at once, odd indexes for logs and even for
// screenshots, so first-time resolution races. Every thread must see the same data folder as the
// parent of its subfolder.
CORVANE_TEST_CHILD(ConcurrentFirstUse) {
  UseProfile(OpenProfileKey(args.at(0)));
  const auto expected = DataFolderBelow(args.at(1));
  std::atomic<bool> go {false};
  std::atomic<int> wrong {0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Busy-waits so that all threads leave together once go is set.
      while (!go) {
      }
      const auto logs = i % 2 ? GetLogsFolder() : GetScreenshotsFolder();
      if (GetDataFolder() != expected || logs.parent_path() != expected) {
        ++wrong;
      }
    });
  }
  go = true;
  // Clearing the vector joins every jthread, so wrong is final before it is read.
  threads.clear();
  return wrong == 0 && fs::is_directory(expected / L"logs")
      && fs::is_directory(expected / L"screenshots")
    ? 0
    : 1;
}

TEST(DataFoldersTest, ConcurrentFirstCallsAgree) {
  FreshProfile profile;
  ChildProcess child {"ConcurrentFirstUse", profile.ChildArgs()};
  EXPECT_EQ(child.Wait(), 0u);
}

}// namespace
