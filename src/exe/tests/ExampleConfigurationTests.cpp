/*
 * Checks that the example configuration in the web folder loads, names exactly two enabled pages
 * in a fixed order, turns on the welcome page and OpenXR, and that each page's address points into
 * the local page server at a file that exists in the folder's pages directory.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <string_view>

#include "UserConfiguration.h"

namespace {

namespace fs = std::filesystem;

// The configuration the host runs with here, and the pages it names.
const fs::path Web {CORVANE_WEB_FOLDER};
constexpr std::string_view PageServer = "http://127.0.0.1:8080/";

TEST(ExampleConfigurationTest, LoadsWithTwoPagesOfThePageServer) {
  const auto config = LoadUserConfiguration(Web / "example-config.json");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->overlays.size(), 2u);
  EXPECT_EQ(config->overlays[0].id, "clock");
  EXPECT_EQ(config->overlays[1].id, "gauge");
  for (const auto& overlay: config->overlays) {
    EXPECT_TRUE(overlay.enabled) << overlay.id;
    ASSERT_THAT(overlay.uri, testing::StartsWith(PageServer));
    // Cutting the server prefix off the address leaves a path relative to pages, so each address
    // must name a file shipped there; an address outside the server fails the assertion above
    // first.
    EXPECT_TRUE(fs::is_regular_file(Web / "pages" / overlay.uri.substr(PageServer.size())))
      << overlay.uri;
  }
  EXPECT_TRUE(config->showWelcomeOverlay);
  EXPECT_TRUE(config->openxr.enabled);
}

}// namespace
