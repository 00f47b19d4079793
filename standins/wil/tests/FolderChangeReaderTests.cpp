#include <gmock/gmock.h>

#include <wil/filesystem.h>
#include <wil/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ImportReplacement.h"

namespace {

using namespace std::chrono_literals;
using wil::FolderChangeEvent;
using wil::FolderChangeEvents;

struct Change {
  FolderChangeEvent mEvent;
  // Empty when the callback got no name.
  std::optional<std::wstring> mName;

  bool operator==(const Change&) const = default;
};

void PrintTo(const Change& change, std::ostream* out) {
  *out << static_cast<DWORD>(change.mEvent) << ":"
       << (change.mName ? testing::PrintToString(*change.mName) : "null");
}

// Collects what the reader's callback receives. While held, a callback
// that starts waits until released.
class ChangeLog {
 public:
  void Add(FolderChangeEvent event, PCWSTR name) {
    std::unique_lock lock {mMutex};
    ++mRunning;
    mMaxRunning = std::max(mMaxRunning, mRunning);
    mChanged.notify_all();
    mChanged.wait(lock, [&] { return !mHeld; });
    mChanges.push_back({event, name ? std::optional<std::wstring> {name} : std::nullopt});
    --mRunning;
    mChanged.notify_all();
  }

  void Hold() {
    std::scoped_lock lock {mMutex};
    mHeld = true;
  }
  void Release() {
    std::scoped_lock lock {mMutex};
    mHeld = false;
    mChanged.notify_all();
  }

  bool WaitUntilRunning() {
    std::unique_lock lock {mMutex};
    return mChanged.wait_for(lock, 60s, [&] { return mRunning > 0; });
  }
  // Waits until a change equal to `change` has been recorded.
  bool WaitFor(const Change& change) {
    std::unique_lock lock {mMutex};
    return mChanged.wait_for(lock, 60s, [&] { return std::ranges::count(mChanges, change) > 0; });
  }

  bool IsRunning() const {
    std::scoped_lock lock {mMutex};
    return mRunning > 0;
  }
  int MaxRunning() const {
    std::scoped_lock lock {mMutex};
    return mMaxRunning;
  }
  std::vector<Change> Changes() const {
    std::scoped_lock lock {mMutex};
    return mChanges;
  }

 private:
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  bool mHeld {false};
  int mRunning {0};
  int mMaxRunning {0};
  std::vector<Change> mChanges;
};

class FolderChangeReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::filesystem::temp_directory_path()
      / ("folder-change-" + std::to_string(GetCurrentProcessId()) + "-"
         + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
    Write(L"config.json", "{}");
    Write(L"other.txt", "x");
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  void Write(const std::wstring& name, const std::string& text) {
    const wil::unique_hfile file {CreateFileW(
      (mFolder / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr)};
    ASSERT_TRUE(file) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }

  wil::unique_folder_change_reader Watch(bool isRecursive, FolderChangeEvents filter) {
    return wil::make_folder_change_reader(
      mFolder.c_str(), isRecursive, filter, [this](FolderChangeEvent event, PCWSTR name) {
        mLog.Add(event, name);
      });
  }

  std::filesystem::path mFolder;
  ChangeLog mLog;
};

TEST_F(FolderChangeReaderTest, ReportsLastWritesByFileNameInOrder) {
  auto reader = Watch(false, FolderChangeEvents::LastWriteTime);
  Write(L"config.json", "{\"a\":1}");
  Write(L"other.txt", "changed");
  ASSERT_TRUE(mLog.WaitFor({FolderChangeEvent::Modified, L"other.txt"}));
  const auto changes = mLog.Changes();
  const auto config = std::ranges::find(changes, Change {FolderChangeEvent::Modified, L"config.json"});
  const auto other = std::ranges::find(changes, Change {FolderChangeEvent::Modified, L"other.txt"});
  EXPECT_LT(config, other) << testing::PrintToString(changes);
}

TEST_F(FolderChangeReaderTest, ReportsNamesOfAddedRenamedAndRemovedFiles) {
  auto reader = Watch(false, FolderChangeEvents::FileName);
  Write(L"new.json", "{}");
  ASSERT_TRUE(std::filesystem::exists(mFolder / L"new.json"));
  std::filesystem::rename(mFolder / L"config.json", mFolder / L"renamed.json");
  std::filesystem::remove(mFolder / L"other.txt");
  ASSERT_TRUE(mLog.WaitFor({FolderChangeEvent::Removed, L"other.txt"}));
  EXPECT_THAT(
    mLog.Changes(),
    testing::ElementsAre(
      Change {FolderChangeEvent::Added, L"new.json"},
      Change {FolderChangeEvent::RenameOldName, L"config.json"},
      Change {FolderChangeEvent::RenameNewName, L"renamed.json"},
      Change {FolderChangeEvent::Removed, L"other.txt"}));
}

// The subfolders are made after the reader started: Wine 8 follows only
// those.
TEST_F(FolderChangeReaderTest, IgnoresSubfoldersWhenNotRecursive) {
  auto reader = Watch(false, FolderChangeEvents::LastWriteTime);
  std::filesystem::create_directories(mFolder / L"new");
  Write(L"new\\nested.txt", "new");
  Write(L"new\\nested.txt", "changed");
  // Notifications come in order: once the later change is in, the earlier
  // one would be too.
  Write(L"other.txt", "changed");
  ASSERT_TRUE(mLog.WaitFor({FolderChangeEvent::Modified, L"other.txt"}));
  EXPECT_THAT(mLog.Changes(), testing::Not(testing::Contains(Change {FolderChangeEvent::Modified, L"new\\nested.txt"})));
}

TEST_F(FolderChangeReaderTest, ReportsSubfolderPathsWhenRecursive) {
  auto reader = Watch(true, FolderChangeEvents::LastWriteTime);
  std::filesystem::create_directories(mFolder / L"new");
  Write(L"new\\nested.txt", "new");
  Write(L"new\\nested.txt", "changed");
  EXPECT_TRUE(mLog.WaitFor({FolderChangeEvent::Modified, L"new\\nested.txt"}));
}

TEST_F(FolderChangeReaderTest, OneNotificationAtATime) {
  mLog.Hold();
  auto reader = Watch(false, FolderChangeEvents::LastWriteTime);
  Write(L"config.json", "1");
  ASSERT_TRUE(mLog.WaitUntilRunning());
  // Changes made while the callback runs wait for the next read.
  Write(L"other.txt", "2");
  mLog.Release();
  ASSERT_TRUE(mLog.WaitFor({FolderChangeEvent::Modified, L"other.txt"}));
  EXPECT_EQ(mLog.MaxRunning(), 1);
}

// A read goes on after the thread that started it ends, as reads of a
// folder bound to a completion port do. The reader restarts its reads on
// thread-pool threads, and the pool ends threads that stay idle.
TEST_F(FolderChangeReaderTest, ReadsOutliveTheThreadThatStartedThem) {
  wil::unique_folder_change_reader reader;
  std::thread {[&] { reader = Watch(false, FolderChangeEvents::LastWriteTime); }}.join();
  Write(L"other.txt", "changed");
  EXPECT_TRUE(mLog.WaitFor({FolderChangeEvent::Modified, L"other.txt"}));
}

// The reader's wait for its running callback, seen through the program's
// import of it: when it began, and whether the callback still ran when it
// returned.
struct CallbackWait {
  static inline decltype(&WaitForThreadpoolIoCallbacks) sOriginal {nullptr};
  static inline HANDLE sBegan {nullptr};
  static inline ChangeLog* sLog {nullptr};
  static inline std::atomic<bool> sReturnedWhileRunning {false};

  static void WINAPI Wait(PTP_IO io, BOOL cancelPending) {
    SetEvent(sBegan);
    sOriginal(io, cancelPending);
    sReturnedWhileRunning = sLog->IsRunning();
  }
};

TEST_F(FolderChangeReaderTest, DestructionWaitsForTheRunningCallbackAndEndsNotifications) {
  const wil::unique_event began {CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  CallbackWait::sBegan = began.get();
  CallbackWait::sLog = &mLog;
  const ImportReplacement callbackWait {
    GetModuleHandleW(nullptr), "WaitForThreadpoolIoCallbacks", reinterpret_cast<void*>(&CallbackWait::Wait)};
  CallbackWait::sOriginal = callbackWait.Original<decltype(&WaitForThreadpoolIoCallbacks)>();
  ASSERT_TRUE(CallbackWait::sOriginal);

  mLog.Hold();
  auto reader = Watch(false, FolderChangeEvents::LastWriteTime);
  Write(L"config.json", "1");
  ASSERT_TRUE(mLog.WaitUntilRunning());

  std::atomic<bool> destroyed {false};
  std::jthread destroyer {[&] {
    reader.reset();
    destroyed = true;
  }};
  // The destroyer waits for the held callback, so it cannot have finished.
  EXPECT_EQ(WaitForSingleObject(began.get(), 60'000), WAIT_OBJECT_0);
  EXPECT_FALSE(destroyed);
  mLog.Release();
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(CallbackWait::sReturnedWhileRunning);
  EXPECT_FALSE(mLog.IsRunning());
  EXPECT_FALSE(reader);

  // Another reader of the folder sees the changes made after the end; the
  // ended one, which would have been told at the same time, sees none.
  const auto seen = mLog.Changes().size();
  ChangeLog witnessLog;
  const auto witness = wil::make_folder_change_reader(
    mFolder.c_str(), false, FolderChangeEvents::LastWriteTime, [&](FolderChangeEvent event, PCWSTR name) {
      witnessLog.Add(event, name);
    });
  Write(L"config.json", "2");
  Write(L"other.txt", "2");
  ASSERT_TRUE(witnessLog.WaitFor({FolderChangeEvent::Modified, L"other.txt"}))
    << "the witness saw " << testing::PrintToString(witnessLog.Changes());
  EXPECT_EQ(mLog.Changes().size(), seen);
}

TEST_F(FolderChangeReaderTest, ReportsLostChangesWithoutAName) {
  mLog.Hold();
  auto reader = Watch(false, FolderChangeEvents::FileName);
  Write(L"first.txt", "1");
  ASSERT_TRUE(mLog.WaitUntilRunning());
  // Far more names than the reader's buffer holds pile up meanwhile.
  for (int i = 0; i < 400; ++i) {
    Write(L"a-rather-long-file-name-to-fill-the-buffer-" + std::to_wstring(i) + L".txt", "x");
  }
  mLog.Release();
  EXPECT_TRUE(mLog.WaitFor({FolderChangeEvent::ChangesLost, std::nullopt})) << mLog.Changes().size();
  // Reading goes on after the loss.
  Write(L"last.txt", "1");
  EXPECT_TRUE(mLog.WaitFor({FolderChangeEvent::Added, L"last.txt"}));
}

TEST_F(FolderChangeReaderTest, AFolderThatCannotBeWatched) {
  const auto missing = mFolder / L"missing";
  const auto reader = wil::make_folder_change_reader_nothrow(
    missing.c_str(), false, FolderChangeEvents::LastWriteTime, [](FolderChangeEvent, PCWSTR) {});
  EXPECT_FALSE(reader);

  wil::unique_folder_change_reader_nothrow nothrow;
  EXPECT_EQ(
    nothrow.create(missing.c_str(), false, FolderChangeEvents::All, [](FolderChangeEvent, PCWSTR) {}),
    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(nothrow);

  try {
    wil::make_folder_change_reader(
      missing.c_str(), false, FolderChangeEvents::LastWriteTime, [](FolderChangeEvent, PCWSTR) {});
    ADD_FAILURE() << "no exception";
  } catch (const wil::ResultException& e) {
    EXPECT_EQ(e.GetErrorCode(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
}

}// namespace
