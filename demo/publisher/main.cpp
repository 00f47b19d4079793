// corvane_demo_publisher: plays the host's side of the shared block until
// the host program exists. It owns the block as the host does, keeps it
// alive, and publishes the demo pages' frames into it; like the host, it
// ends when `corvane_demo_publisher --stop` signals the stop event.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <RunnerProtocol.h>
#include <StopEvent.h>
#include <wil/resource.h>
#include <wil/result.h>

#include "DemoPages.h"
#include "KeepAliveThread.h"
#include "TestHost.h"

namespace {

constexpr char Usage[] = R"(Usage: corvane_demo_publisher [options]
  --openxr-disabled  publish with OpenXR turned off in the block's flags
  --rate HZ          new frames per second of each page (default 30)
  --stop             ask the running publisher to end, and end
)";

// Ctrl+C ends the publisher as --stop does.
HANDLE gStop {nullptr};

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(gStop);
  return TRUE;
}

struct Options {
  bool mOpenXREnabled {true};
  double mRate {30};
  bool mStop {false};
};

bool ParseArguments(const std::vector<std::wstring>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == L"--openxr-disabled") {
      options.mOpenXREnabled = false;
    } else if (args[i] == L"--stop") {
      options.mStop = true;
    } else if (args[i] == L"--rate" && i + 1 < args.size()) {
      options.mRate = std::stod(args[++i]);
    } else {
      return false;
    }
  }
  return options.mRate > 0;
}

int Publish(const Options& options) {
  // Like the host, it runs on without --stop when another process has the
  // stop event; Ctrl+C still ends it. Made before the block is published:
  // whoever sees the block alive may ask it to stop at once.
  auto stopEvent = CreateStopEvent();
  if (!stopEvent) {
    std::fprintf(stderr, "corvane_demo_publisher: the stop event exists already\n");
  }
  TestHost host {
    DemoPages::SlotCount,
    DemoPages::TextureWidth,
    DemoPages::TextureHeight,
    [&options](IPC::SharedMemory& block) { DemoPages::SetUp(block, options.mOpenXREnabled); },
    &DemoPages::Texel,
  };
  KeepAliveThread keepAlive {host};
  const wil::unique_event interrupted {CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  THROW_LAST_ERROR_IF(!interrupted);
  gStop = interrupted.get();
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  const HANDLE stops[] {interrupted.get(), stopEvent ? stopEvent->get() : nullptr};
  const DWORD stopCount = stopEvent ? 2 : 1;
  std::printf(
    "Publishing %zu pages (OpenXR %s); stop with corvane_demo_publisher --stop\n",
    DemoPages::Pages().size(),
    options.mOpenXREnabled ? "enabled" : "disabled");
  std::fflush(stdout);
  const auto period = static_cast<DWORD>(1000 / options.mRate);
  while (WaitForMultipleObjects(stopCount, stops, FALSE, period) == WAIT_TIMEOUT) {
    for (const auto& page: DemoPages::Pages()) {
      host.PublishFrame(page.mSlot);
    }
  }
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  return 0;
}

int Run(const std::vector<std::wstring>& args) {
  if (args == std::vector<std::wstring> {L"--help"}) {
    std::fputs(Usage, stdout);
    return 0;
  }
  Options options;
  try {
    if (!ParseArguments(args, options)) {
      std::fputs(Usage, stderr);
      return 2;
    }
    if (options.mStop) {
      return SUCCEEDED(SignalStopEvent()) ? 0 : 1;
    }
    return Publish(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane_demo_publisher: %s\n", error.what());
    return 1;
  }
}

}// namespace

int main() {
  RunProgram(&Run);
}
