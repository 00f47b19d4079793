// corvane_demo_game: plays an OpenXR game over the demo runtime, through the
// API layers whose manifests the loader part reads, and writes what the
// runtime composes as PNG files.

#include <windows.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <RunnerProtocol.h>
#include <TextConversion.h>

#include "DemoGame.h"

namespace {

constexpr wchar_t Usage[] = LR"(Usage: corvane_demo_game [options]
  --frames N            end the session after N frames
  --seconds S           end the session after S seconds (without either, run
                        until Ctrl+C)
  --rate HZ             the headset's display rate (default 90; 0 unpaced)
  --eye-size PIXELS     width and height of each eye's image (default 640)
  --output FOLDER       where the composed PNG files and frames.csv go
                        (default: demo-output)
  --screenshot-every N  also write the composed images of every N-th frame
  --head-yaw DEGREES    turn the head to the left
  --head-sway           let the head look around
  --layer-manifest FILE the API layer's manifest (default: the Corvane
                        layer's manifest beside this program)
  --application-name N  the name the game gives OpenXR (default HelloXR)
)";

// Set only for the span of game.Run, so the console handler can reach the game; null otherwise.
DemoGame* gGame {nullptr};

std::filesystem::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the number of characters copied, so the resize trims the unused
  // tail before the folder is taken.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path {path}.parent_path();
}

// Runs on a thread the console creates; returning TRUE prevents the default handling that would
// end the process, so the game ends its session through Stop.
BOOL WINAPI OnConsoleControl(DWORD) {
  if (gGame) {
    gGame->Stop();
  }
  return TRUE;
}

// Returns nullopt for an unknown option or one missing its value; the std::sto* conversions throw
// on bad numbers, which Run catches.
std::optional<DemoGame::Options> ParseArguments(const std::vector<std::wstring>& args) {
  DemoGame::Options options;
  options.mLayerManifest
    = ProgramFolder() / CORVANE_LAYER_MANIFEST_NAME;
  options.mRuntimeOptions.mOutputFolder = L"demo-output";
  auto& runtime = options.mRuntimeOptions;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& name = args[i];
    // The only option without a value, so it is handled before a value is taken.
    if (name == L"--head-sway") {
      runtime.mHeadMotion.mSway = true;
      continue;
    }
    // An option in last place with nothing after it for its value.
    if (i + 1 == args.size()) {
      return std::nullopt;
    }
    const auto& value = args[++i];
    if (name == L"--frames") {
      options.mFrameLimit = std::stoull(value);
    } else if (name == L"--seconds") {
      options.mSecondsLimit = std::stod(value);
    } else if (name == L"--rate") {
      runtime.mFrameRate = std::stod(value);
    } else if (name == L"--eye-size") {
      // One size for both eyes: --eye-size 800 gives 800 by 800.
      runtime.mEyeWidth = runtime.mEyeHeight = static_cast<uint32_t>(std::stoul(value));
    } else if (name == L"--output") {
      runtime.mOutputFolder = value;
    } else if (name == L"--screenshot-every") {
      runtime.mScreenshotInterval = static_cast<uint32_t>(std::stoul(value));
    } else if (name == L"--head-yaw") {
      runtime.mHeadMotion.mYawDegrees = std::stof(value);
    } else if (name == L"--layer-manifest") {
      options.mLayerManifest = value;
    } else if (name == L"--application-name") {
      options.mApplicationName = ToUtf8(value);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

int Run(const std::vector<std::wstring>& args) {
  // Only a lone --help prints the usage to stdout with success; --help among other options counts
  // as an unknown option.
  if (args == std::vector<std::wstring> {L"--help"}) {
    std::fputws(Usage, stdout);
    return 0;
  }
  std::optional<DemoGame::Options> options;
  try {
    options = ParseArguments(args);
  } catch (const std::exception&) {
  }
  // Parse failures and conversion exceptions both end here, with the usage on stderr and exit code
  // 2.
  if (!options) {
    std::fputws(Usage, stderr);
    return 2;
  }
  try {
    DemoGame game {*options};
    std::puts(
      game.Loader().LayerEnabled()
        ? fmt::format("Loaded the API layer {}", game.Loader().Manifest().mName).c_str()
        : "The API layer is disabled: running without it");
    std::fflush(stdout);
    // The handler is registered only while the game runs, and unregistered before the results are
    // printed.
    gGame = &game;
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    game.Run();
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    gGame = nullptr;
    std::puts(fmt::format(
      "{} frames submitted ({:.1f} per second, at most {:.0f} ms apart), {} refused; images "
      "and frames.csv in {}",
      game.FramesSubmitted(),
      game.FrameRate().FramesPerSecond(),
      game.FrameRate().LongestIntervalMilliseconds(),
      game.RefusedFrames(),
      ToUtf8(options->mRuntimeOptions.mOutputFolder.native()))
                .c_str());
    // Exit code 3 when the runtime refused any frame, 1 on an exception, 2 on bad arguments, 0
    // otherwise.
    return game.RefusedFrames() == 0 ? 0 : 3;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane_demo_game: %s\n", error.what());
    return 1;
  }
}

}// namespace

int main() {
  RunProgram(&Run);
}
