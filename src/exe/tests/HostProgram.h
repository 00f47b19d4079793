#pragma once

// The built host program, run as its users run it: its processes, its log
// file, its configuration files and the shared block it publishes.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DebuggedProcess.h"
#include "InputInjection.h"
#include "LogCapture.h"
#include "PageTestSupport.h"
#include "SharedMemoryMapping.h"
#include "WaitUntil.h"

// Time-outs for waits that normally end within seconds; Chromium's start
// under Wine on a loaded machine takes the longest.
inline constexpr auto HostWaitTime = DefaultPatience;

// The host's log file, which a start of the host begins anew and a one-shot
// action adds its lines to.
std::filesystem::path HostLogPath();
std::vector<LogCapture::Line> HostLogLines();
// Whether the host's log holds the line, at the level's name.
bool HostLogHas(const std::string& level, const std::string& text);
bool WaitForHostLog(const std::string& level, const std::string& text);

// The test page `name` of this folder's "pages", as a file URL.
std::string HostTestPageUrl(const std::string& name);

// A configuration file in a folder of its own, removed with it.
class ConfigurationFile {
 public:
  ConfigurationFile();
  ~ConfigurationFile();
  ConfigurationFile(const ConfigurationFile&) = delete;
  ConfigurationFile& operator=(const ConfigurationFile&) = delete;

  const std::filesystem::path& Path() const {
    return mPath;
  }
  // Replaces the file's content in one write.
  void Write(const std::string& text) const;
  std::string Read() const;

 private:
  std::filesystem::path mPath;
};

// What a host that ran to its end left.
struct HostResult {
  DWORD mExitCode {};
  std::string mOutput;
  std::string mError;
};

// Runs the host with these arguments to its end.
HostResult RunHostToEnd(const std::vector<std::wstring>& args);

// A host that runs while the test needs it. Its end asks it to stop as
// --stop does, and kills it if it does not.
class RunningHost {
 public:
  explicit RunningHost(const std::vector<std::wstring>& args);
  ~RunningHost();
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  HANDLE Process() const {
    return mProcess.Handle();
  }
  DWORD Id() const {
    return mProcess.Id();
  }
  // Exit code, or STILL_ACTIVE when it did not end within the time-out.
  DWORD WaitForExit(std::chrono::milliseconds timeout = HostWaitTime);

  // Waits until the host has loaded its pages and mapped the block as a
  // layer maps it; the mapping stays for the host's life.
  IPC::SharedMemory& WaitForBlock();

 private:
  ChildProcess mProcess;
  std::optional<SharedMemoryMapping> mMapping;
};

// A host run under the test as its debugger: the test sees each line it
// logs as it logs it, and can stop the whole host at one of them (see
// DebuggedProcess). Its end lets it go, then asks it to stop as --stop does
// and kills it if it does not.
class DebuggedHost : public DebuggedProcess {
 public:
  explicit DebuggedHost(const std::vector<std::wstring>& args, std::string holdAt = {});
  ~DebuggedHost();

  // Whether it logged that its pages are set up within the time-out.
  bool WaitForPages();
};

// Waits until the host stamps the block again. Its keep-alive thread sets up
// the watch of the configuration file's folder before its first stamp, so
// from then on a change of the file reaches the host. Only once the host
// has set up its pages: the stamps that keep its claim fresh during the
// start have ended by then.
bool WaitForKeepAliveStamp(IPC::SharedMemory& block);

// Waits for a frame of the slot that `wanted` accepts, read by the layer's
// rules out of the host.
std::optional<PublishedFrame> WaitForSlotFrame(
  FrameReader& reader,
  IPC::Overlay& slot,
  const std::function<bool(const PublishedFrame&)>& wanted);

// Tests of the host program. The host logs its Verbose lines too while they
// run.
class HostProgramTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
