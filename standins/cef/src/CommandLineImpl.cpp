/*
 * Holds a command line as wrappers, a program, an ordered list of lower-cased switches and plain
 * arguments, and turns it to and from a Windows command-line string. InitFromString splits the
 * text with CommandLineToArgvW and sorts each word; Argv rebuilds the words, always writing
 * switches with "--" and putting arguments after a "--" separator, and QuoteArgument makes each
 * word survive the next split. Public methods lock mMutex, while the private Argv and FindSwitch
 * expect the caller to hold it. A read-only instance ignores changing calls; the process-wide
 * global sits behind its own mutex.
 */
#include "CommandLineImpl.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>

namespace cef_standin {

namespace {

std::mutex gGlobalMutex;
CefRefPtr<CommandLineImpl> gGlobal;

std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) {
    return static_cast<wchar_t>(std::towlower(c));
  });
  return lower;
}

}// namespace

// Non-empty words without space, tab, newline, vertical tab or quote go unchanged. Otherwise
// backslashes stay literal unless a quote follows: before a quote they are doubled and one more
// escapes the quote, and at the end they are doubled before the closing quote. Example: a\"b
// becomes "a\\\"b", and the empty word becomes "".
std::wstring QuoteArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

CommandLineImpl::CommandLineImpl(const CommandLineImpl& other, bool readOnly)
  : mReadOnly(readOnly),
    mWrappers(other.mWrappers),
    mProgram(other.mProgram),
    mSwitches(other.mSwitches),
    mArguments(other.mArguments) {
}

bool CommandLineImpl::IsValid() {
  return true;
}

bool CommandLineImpl::IsReadOnly() {
  return mReadOnly;
}

// The copy is writable even when this one is read-only.
CefRefPtr<CefCommandLine> CommandLineImpl::Copy() {
  std::lock_guard lock(mMutex);
  return new CommandLineImpl(*this, false);
}

void CommandLineImpl::InitFromString(const CefString& command_line) {
  if (mReadOnly) {
    return;
  }
  // Reset takes the lock itself, so it runs before this method locks the non-recursive mutex; if
  // the split fails the line stays empty.
  Reset();
  int count = 0;
  const std::wstring text = command_line.ToWString();
  LPWSTR* argv = CommandLineToArgvW(text.c_str(), &count);
  if (!argv) {
    return;
  }
  std::lock_guard lock(mMutex);
  bool switchesEnded = false;
  for (int i = 0; i < count; ++i) {
    std::wstring_view argument(argv[i]);
    // The first word is always the program, even if it starts with a dash.
    if (i == 0) {
      mProgram = argument;
      continue;
    }
    if (!switchesEnded && argument == L"--") {
      switchesEnded = true;
      continue;
    }
    // After "--" every word is an argument, and a lone "-" or "/" is one too. Example:
    // "--Type=renderer" stores ("type", "renderer"), "/Foo" stores ("foo", empty) and "a=b" is an
    // argument.
    size_t prefix = 0;
    if (!switchesEnded) {
      if (argument.starts_with(L"--")) {
        prefix = 2;
      } else if (argument.size() > 1 && (argument[0] == L'-' || argument[0] == L'/')) {
        prefix = 1;
      }
    }
    if (prefix == 0) {
      mArguments.emplace_back(argument);
      continue;
    }
    const auto body = argument.substr(prefix);
    // The value is everything after the first equals sign, so --x=a=b gives x the value a=b.
    const auto equals = body.find(L'=');
    mSwitches.emplace_back(
      Lower(body.substr(0, equals)),
      equals == std::wstring_view::npos ? std::wstring() : std::wstring(body.substr(equals + 1)));
  }
  LocalFree(argv);
}

void CommandLineImpl::Reset() {
  if (mReadOnly) {
    return;
  }
  std::lock_guard lock(mMutex);
  mWrappers.clear();
  mProgram.clear();
  mSwitches.clear();
  mArguments.clear();
}

// A switch with an empty value is written without "=", so AppendSwitchWithValue("x", "") comes
// back as --x.
std::vector<std::wstring> CommandLineImpl::Argv() {
  std::vector<std::wstring> argv(mWrappers);
  argv.push_back(mProgram);
  for (const auto& [name, value] : mSwitches) {
    argv.push_back(value.empty() ? L"--" + name : L"--" + name + L"=" + value);
  }
  if (!mArguments.empty()) {
    argv.push_back(L"--");
    argv.insert(argv.end(), mArguments.begin(), mArguments.end());
  }
  return argv;
}

void CommandLineImpl::GetArgv(std::vector<CefString>& argv) {
  std::lock_guard lock(mMutex);
  argv.clear();
  for (const auto& argument : Argv()) {
    argv.emplace_back(argument);
  }
}

CefString CommandLineImpl::GetCommandLineString() {
  std::lock_guard lock(mMutex);
  std::wstring line;
  for (const auto& argument : Argv()) {
    if (!line.empty()) {
      line += L' ';
    }
    line += QuoteArgument(argument);
  }
  return line;
}

CefString CommandLineImpl::GetProgram() {
  std::lock_guard lock(mMutex);
  return mProgram;
}

void CommandLineImpl::SetProgram(const CefString& program) {
  if (mReadOnly) {
    return;
  }
  std::lock_guard lock(mMutex);
  mProgram = program.ToWString();
}

bool CommandLineImpl::HasSwitches() {
  std::lock_guard lock(mMutex);
  return !mSwitches.empty();
}

// Searches from the end, so for a switch given twice the last value wins, as in GetSwitches where
// later entries overwrite earlier ones.
const std::wstring* CommandLineImpl::FindSwitch(std::wstring_view name) {
  const std::wstring lower = Lower(name);
  for (auto it = mSwitches.rbegin(); it != mSwitches.rend(); ++it) {
    if (it->first == lower) {
      return &it->second;
    }
  }
  return nullptr;
}

bool CommandLineImpl::HasSwitch(const CefString& name) {
  std::lock_guard lock(mMutex);
  return FindSwitch(name.ToWString()) != nullptr;
}

CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
  std::lock_guard lock(mMutex);
  const std::wstring* value = FindSwitch(name.ToWString());
  return value ? *value : std::wstring();
}

void CommandLineImpl::GetSwitches(SwitchMap& switches) {
  std::lock_guard lock(mMutex);
  switches.clear();
  for (const auto& [name, value] : mSwitches) {
    switches[name] = value;
  }
}

void CommandLineImpl::AppendSwitch(const CefString& name) {
  AppendSwitchWithValue(name, CefString());
}

void CommandLineImpl::AppendSwitchWithValue(
  const CefString& name, const CefString& value) {
  if (mReadOnly) {
    return;
  }
  std::lock_guard lock(mMutex);
  mSwitches.emplace_back(Lower(name.ToWString()), value.ToWString());
}

bool CommandLineImpl::HasArguments() {
  std::lock_guard lock(mMutex);
  return !mArguments.empty();
}

void CommandLineImpl::GetArguments(ArgumentList& arguments) {
  std::lock_guard lock(mMutex);
  arguments.clear();
  for (const auto& argument : mArguments) {
    arguments.emplace_back(argument);
  }
}

void CommandLineImpl::AppendArgument(const CefString& argument) {
  if (mReadOnly) {
    return;
  }
  std::lock_guard lock(mMutex);
  mArguments.push_back(argument.ToWString());
}

void CommandLineImpl::PrependWrapper(const CefString& wrapper) {
  if (mReadOnly) {
    return;
  }
  std::lock_guard lock(mMutex);
  mWrappers.push_back(wrapper.ToWString());
}

// Replaces any earlier global; Global returns null until one is set.
void CommandLineImpl::SetGlobal(CefRefPtr<CommandLineImpl> commandLine) {
  std::lock_guard lock(gGlobalMutex);
  gGlobal = std::move(commandLine);
}

CefRefPtr<CommandLineImpl> CommandLineImpl::Global() {
  std::lock_guard lock(gGlobalMutex);
  return gGlobal;
}

}// namespace cef_standin

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  return new cef_standin::CommandLineImpl();
}

// Without a global, each call parses GetCommandLineW afresh and returns a read-only copy.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  if (auto global = cef_standin::CommandLineImpl::Global()) {
    return global;
  }
  // Before CefInitialize or CefExecuteProcess: the process's own.
  CefRefPtr<cef_standin::CommandLineImpl> commandLine =
    new cef_standin::CommandLineImpl();
  commandLine->InitFromString(GetCommandLineW());
  return new cef_standin::CommandLineImpl(*commandLine, true);
}
