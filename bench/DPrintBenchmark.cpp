// The cost of one DPrintInfo, without and with a log file, while no trace
// session listens: time per call and heap allocations per call once warm.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "TraceProvider.h"
#include "dprint.h"

namespace {

// Raised by the replacement operator new below, so only allocations made through new are counted.
std::atomic<uint64_t> gAllocations {0};

struct Result {
  double mMicroseconds;
  double mAllocations;
};

template <class Log>
Result Measure(int calls, Log log) {
  // A thousand calls first, so that one-time allocations such as buffers growing or the log file's
  // first writes fall outside the counted calls.
  for (int i = 0; i < 1'000; ++i) {
    log(i);
  }
  const auto allocationsBefore = gAllocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    log(i);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto allocations = gAllocations.load() - allocationsBefore;
  // Both figures are averages over the measured calls: elapsed microseconds and allocations, each
  // divided by `calls`.
  return {
    std::chrono::duration<double, std::micro>(elapsed).count() / calls,
    static_cast<double>(allocations) / calls,
  };
}

void Report(const char* what, const Result& result) {
  std::printf(
    "%-42s %8.2f us/call %6.2f allocations/call\n",
    what,
    result.mMicroseconds,
    result.mAllocations);
}

void RunAll(int calls) {
  Report(
    "DPrintInfo (UTF-8), no log file",
    Measure(calls, [](int i) { DPrintInfo("frame {} took {:.2f} ms", i, 1.5); }));
  Report(
    "DPrintInfo (UTF-16), no log file",
    Measure(calls, [](int i) { DPrintInfo(L"frame {} took {:.2f} ms", i, 1.5); }));

  const auto path = std::filesystem::temp_directory_path()
    / ("corvane-dprint-bench-" + std::to_string(GetCurrentProcessId()) + ".log");
  // The same two loggings again with a log file open at Info level. The file is named after the
  // process id, so runs side by side keep apart, and it is removed afterwards.
  OpenLogFile(LogLevel::Info, path);
  Report(
    "DPrintInfo (UTF-8), log file",
    Measure(calls, [](int i) { DPrintInfo("frame {} took {:.2f} ms", i, 1.5); }));
  Report(
    "DPrintInfo (UTF-16), log file",
    Measure(calls, [](int i) { DPrintInfo(L"frame {} took {:.2f} ms", i, 1.5); }));
  CloseLogFile();
  std::filesystem::remove(path);
}

}// namespace

// Replaces the global operator new for the whole program, standard library included. A size of
// zero asks malloc for one byte, so that new still returns a distinct, usable pointer.
void* operator new(size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) {
    return p;
  }
  throw std::bad_alloc {};
}

// Both deletes free with std::free, matching the std::malloc in operator new above.
void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  // The first argument, if given, sets how many calls each measurement makes; the default is
  // 20,000.
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20'000;
  TraceLoggingRegister(gTraceProvider);
  RunAll(calls);
  TraceLoggingUnregister(gTraceProvider);
  return 0;
}
