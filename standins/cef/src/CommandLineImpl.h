#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_standin {

// One argument quoted so that CommandLineToArgvW (and Wine, for a Unix
// program) gives it back unchanged.
std::wstring QuoteArgument(std::wstring_view argument);

class CommandLineImpl : public CefCommandLine {
 public:
  CommandLineImpl() = default;
  // `readOnly` makes the changing methods do nothing.
  CommandLineImpl(const CommandLineImpl& other, bool readOnly);

  bool IsValid() override;
  bool IsReadOnly() override;
  CefRefPtr<CefCommandLine> Copy() override;
  void InitFromString(const CefString& command_line) override;
  void Reset() override;
  void GetArgv(std::vector<CefString>& argv) override;
  CefString GetCommandLineString() override;
  CefString GetProgram() override;
  void SetProgram(const CefString& program) override;
  bool HasSwitches() override;
  bool HasSwitch(const CefString& name) override;
  CefString GetSwitchValue(const CefString& name) override;
  void GetSwitches(SwitchMap& switches) override;
  void AppendSwitch(const CefString& name) override;
  void AppendSwitchWithValue(
    const CefString& name, const CefString& value) override;
  bool HasArguments() override;
  void GetArguments(ArgumentList& arguments) override;
  void AppendArgument(const CefString& argument) override;
  void PrependWrapper(const CefString& wrapper) override;

  // The process's command line (read-only), once set by the entry points.
  static void SetGlobal(CefRefPtr<CommandLineImpl> commandLine);
  static CefRefPtr<CommandLineImpl> Global();

 private:
  std::vector<std::wstring> Argv();
  const std::wstring* FindSwitch(std::wstring_view name);

  std::mutex mMutex;
  bool mReadOnly {false};
  std::vector<std::wstring> mWrappers;
  std::wstring mProgram;
  // Names lower-cased, in the order they were given.
  std::vector<std::pair<std::wstring, std::wstring>> mSwitches;
  std::vector<std::wstring> mArguments;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}// namespace cef_standin
