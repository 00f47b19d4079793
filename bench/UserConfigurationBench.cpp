// Load and save of a configuration with 124 overlays: the file operations
// that a reload and an edit-mode save perform, and their in-memory parts.
//
// Usage: corvane_config_bench [ITERATIONS]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TextConversion.h"
#include "UserConfiguration.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fields vary with the index: every fourth overlay gets an instance GUID, every second a fade-out,
// and every third is flat. For example, overlay 6 has a fade-out, no GUID and curvature 0, while
// overlay 5 has neither but curvature 0.15.
UserConfiguration::TopLevel MakeConfiguration() {
  UserConfiguration::TopLevel config {};
  for (int i = 0; i < 124; ++i) {
    UserConfiguration::Overlay overlay {};
    overlay.id = "overlay-" + std::to_string(i);
    if (i % 4 == 0) {
      overlay.instanceGuid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    }
    overlay.uri = "http://localhost:8080/widgets/" + std::to_string(i)
      + "?theme=dark&units=metric#settings";
    const float f = static_cast<float>(i);
    overlay.pose.position = {0.013f * f - 0.8f, 1.1f + 0.0007f * f, -0.65f - 0.002f * f};
    overlay.pose.orientation = {-0.21f + 0.001f * f, 0.37f * f / 124.0f, 0.0f};
    overlay.physicalSize.length = 0.25f + 0.001f * f;
    overlay.alpha = 0.95f;
    overlay.curvatureRY = i % 3 == 0 ? 0.0f : 0.15f;
    if (i % 2 == 0) {
      overlay.fadeOut = UserConfiguration::FadeOut {0.1f, 0.3f, 0.05f};
    }
    config.overlays.push_back(overlay);
  }
  return config;
}

// Reports order statistics of the sorted samples, read without bounds checks, so `iterations` must
// be at least 1; main ensures this. With 200 samples the median is element 100 and p90 is element
// 180.
void Measure(const char* name, int iterations, const std::function<void()>& operation) {
  std::vector<double> microseconds;
  microseconds.reserve(static_cast<size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    operation();
    microseconds.push_back(
      std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(microseconds.begin(), microseconds.end());
  std::printf(
    "%-28s median %9.1f us   min %9.1f us   p90 %9.1f us\n",
    name,
    microseconds[microseconds.size() / 2],
    microseconds.front(),
    microseconds[microseconds.size() * 9 / 10]);
}

}// namespace

int main(int argc, char** argv) {
  // Without an argument the count is 200. A non-numeric, zero or negative argument is raised to 1.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const auto config = MakeConfiguration();
  // The process id keeps concurrent runs from sharing a file; the whole folder is removed at the
  // end.
  const auto folder = std::filesystem::temp_directory_path()
    / (L"corvane-config-bench-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const auto path = folder / L"config.json";
  const auto utf8Path = ToUtf8(path.native());

  std::string buffer;
  constexpr auto options = UserConfiguration::WriteOptions;
  // The write's result is true on failure, as every check here treats it.
  if (glz::write_file_json<options>(config, utf8Path, buffer)) {
    std::fprintf(stderr, "cannot write %s\n", utf8Path.c_str());
    return 1;
  }
  // Serialised once in memory, this text supplies the byte count and the input of every parse-only
  // iteration.
  const auto text = glz::write<options>(config).value();
  std::printf(
    "%zu overlays, %zu bytes of JSON, %d iterations\n",
    config.overlays.size(),
    text.size(),
    iterations);

  // Each operation runs before `ok` is read, so a failure neither skips later iterations nor is
  // hidden by a later success; the exit code reports it after clean-up.
  bool ok = true;
  Measure("load (LoadUserConfiguration)", iterations, [&] {
    ok = LoadUserConfiguration(path).has_value() && ok;
  });
  Measure("save (write_file_json)", iterations, [&] {
    ok = !glz::write_file_json<options>(config, utf8Path, buffer) && ok;
  });
  Measure("parse only (read_json)", iterations, [&] {
    // A fresh configuration per iteration, so each parse fills an empty one.
    UserConfiguration::TopLevel parsed {};
    ok = !glz::read_json(parsed, text) && ok;
  });
  Measure("format only (write)", iterations, [&] {
    // `buffer` keeps its capacity between iterations, so only the first write pays for its growth.
    ok = !glz::write<options>(config, buffer) && ok;
  });

  // The error-code overload keeps a failed removal from throwing, so the operations' results alone
  // decide the exit code.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!ok) {
    std::fprintf(stderr, "an operation failed\n");
    return 1;
  }
  return 0;
}
