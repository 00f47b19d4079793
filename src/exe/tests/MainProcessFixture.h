#pragma once

// The host's main process on a configuration file of the test's own and a
// block in the test's memory, its pages set up as LoadOverlays sets them up
// (without CEF, so the pages have no browsers of their own).

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CorvaneMainProcess.h"
#include "PageTestSupport.h"

class MainProcessFixture : public testing::Test {
 protected:
  // `name` tells the configuration's folder apart from other programs'.
  explicit MainProcessFixture(const std::wstring& name)
    : mConfigPath(
        std::filesystem::temp_directory_path()
        / (L"corvane-" + name + L"-" + std::to_wstring(GetCurrentProcessId())) / "config.json") {
  }

  // Writes the configuration file, then makes the main process and loads
  // its pages.
  void StartMainProcess(const std::string& configuration) {
    WriteConfiguration(configuration);
    mProcess = new CorvaneMainProcess(
      nullptr, mConfigPath, LoadUserConfiguration(mConfigPath).value(), &mBlock.Block());
    mProcess->LoadOverlays();
  }

  void WriteConfiguration(const std::string& configuration) const {
    std::filesystem::create_directories(mConfigPath.parent_path());
    std::ofstream {mConfigPath, std::ios::binary} << configuration;
  }

  void TearDown() override {
    mProcess = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(mConfigPath.parent_path(), ignored);
  }

  IPC::Overlay& Slot(size_t index) const {
    return mBlock.Block().mOverlays[index];
  }
  bool Hidden(size_t slot) const {
    return IPC::HasFlag(IPC::AtomicLoadFlags(Slot(slot).mFlags), IPC::OverlayFlags::Hidden);
  }

  std::filesystem::path mConfigPath;
  TestBlock mBlock;
  CefRefPtr<CorvaneMainProcess> mProcess;
};
