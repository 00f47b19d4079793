// URLs and command lines as CEF parses and builds them.

#include <gtest/gtest.h>

#include "include/cef_command_line.h"
#include "include/cef_parser.h"

namespace {

// Expected results for one URL: mUrl is the parser's input, and every other field is the string
// expected in the CefURLParts field of the same name. An empty string means the part is absent.
struct ParsedUrl {
  const char* mUrl;
  const char* mSpec;
  const char* mScheme;
  const char* mUsername;
  const char* mPassword;
  const char* mHost;
  const char* mPort;
  const char* mOrigin;
  const char* mPath;
  const char* mQuery;
  const char* mFragment;
};

class CefParseUrlTest : public testing::TestWithParam<ParsedUrl> {};

TEST_P(CefParseUrlTest, SplitsTheUrlIntoItsParts) {
  const ParsedUrl& expected = GetParam();
  CefURLParts parts;
  // ASSERT, not EXPECT, so that a rejected URL ends the case before the parts are read.
  ASSERT_TRUE(CefParseURL(expected.mUrl, parts));
  EXPECT_EQ(CefString(&parts.spec).ToString(), expected.mSpec);
  EXPECT_EQ(CefString(&parts.scheme).ToString(), expected.mScheme);
  EXPECT_EQ(CefString(&parts.username).ToString(), expected.mUsername);
  EXPECT_EQ(CefString(&parts.password).ToString(), expected.mPassword);
  EXPECT_EQ(CefString(&parts.host).ToString(), expected.mHost);
  EXPECT_EQ(CefString(&parts.port).ToString(), expected.mPort);
  EXPECT_EQ(CefString(&parts.origin).ToString(), expected.mOrigin);
  EXPECT_EQ(CefString(&parts.path).ToString(), expected.mPath);
  EXPECT_EQ(CefString(&parts.query).ToString(), expected.mQuery);
  EXPECT_EQ(CefString(&parts.fragment).ToString(), expected.mFragment);
}

INSTANTIATE_TEST_SUITE_P(
  Urls,
  CefParseUrlTest,
  testing::Values(
    ParsedUrl {"http://example.com", "http://example.com/", "http", "", "", "example.com", "", "http://example.com/", "/", "", ""},
    ParsedUrl {
      "HTTPS://User:Pw@Example.COM:8443/a/b?x=1&y=2#/frag?z=3",
      "https://User:Pw@example.com:8443/a/b?x=1&y=2#/frag?z=3",
      "https", "User", "Pw", "example.com", "8443", "https://example.com:8443/", "/a/b", "x=1&y=2", "/frag?z=3"},
    ParsedUrl {
      "http://localhost:80/ui/#/vrhelper/welcome", "http://localhost/ui/#/vrhelper/welcome", "http", "", "",
      "localhost", "", "http://localhost/", "/ui/", "", "/vrhelper/welcome"},
    ParsedUrl {
      "file:///C:/pages/over lay.html?q=1#top", "file:///C:/pages/over%20lay.html?q=1#top", "file", "", "", "", "",
      "file:///", "/C:/pages/over%20lay.html", "q=1", "top"}));

TEST(CefParseUrl, RejectsWhatIsNoUrl) {
  // Each input must be refused. 99999 is above the largest TCP port, 65535.
  for (const char* text : {"", "not a url", "http://", "://example.com", "http://exa mple.com/", "https://host:99999/"}) {
    CefURLParts parts;
    EXPECT_FALSE(CefParseURL(text, parts)) << text;
  }
}

// The host's road: parse, clear the whole-URL field, change the fragment, rebuild.
TEST(CefCreateUrl, RebuildsAUrlFromItsPartsWithANewFragment) {
  // Pairs of the parsed URL and the URL expected after the fragment is changed.
  const std::pair<const char*, const char*> cases[] = {
    {"http://localhost:8080/ui/#/vrhelper/welcome", "http://localhost:8080/ui/#/vrhelper/welcome?vr=true"},
    {"https://x.test/p?a=1", "https://x.test/p?a=1#?vr=true"},
    {"file:///work/page.html#/x?y=1", "file:///work/page.html#/x?y=1&vr=true"},
  };
  for (const auto& [url, expected] : cases) {
    CefURLParts parts;
    ASSERT_TRUE(CefParseURL(url, parts));
    std::string fragment = CefString(&parts.fragment).ToString();
    // Adds "?vr=true" when the fragment has no query yet and "&vr=true" when it has one.
    // "/vrhelper/welcome" becomes "/vrhelper/welcome?vr=true", and the empty fragment of the
    // second case becomes "?vr=true".
    fragment += fragment.find('?') == std::string::npos ? "?vr=true" : "&vr=true";
    // CefCreateURL builds from the separate parts only when spec is empty. Left in place, the old
    // spec would be used and the new fragment ignored.
    CefString(&parts.spec).clear();
    CefString(&parts.fragment).FromString(fragment);
    CefString rebuilt;
    ASSERT_TRUE(CefCreateURL(parts, rebuilt)) << url;
    EXPECT_EQ(rebuilt.ToString(), expected);
  }
  CefURLParts empty;
  CefString url;
  // Parts with neither a spec nor a host and path cannot form a URL.
  EXPECT_FALSE(CefCreateURL(empty, url));
}

TEST(CefCommandLineParsing, SwitchesValuesAndArguments) {
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  // Uses all three switch prefixes, "--", "-" and "/". A quoted program path contains a space, and
  // a bare "--" ends the switches, so whatever follows it is an argument.
  commandLine->InitFromString(
    R"("C:\Program Files\host.exe" --Type=renderer -flag /other="a b" arg -- --not-a-switch)");
  EXPECT_EQ(commandLine->GetProgram().ToString(), "C:\\Program Files\\host.exe");
  // Switch names are matched without regard to case: "--Type" is found as "type" and as "TYPE".
  EXPECT_TRUE(commandLine->HasSwitch("type"));
  EXPECT_EQ(commandLine->GetSwitchValue("TYPE").ToString(), "renderer");
  EXPECT_TRUE(commandLine->HasSwitch("flag"));
  EXPECT_EQ(commandLine->GetSwitchValue("flag").ToString(), "");
  EXPECT_EQ(commandLine->GetSwitchValue("other").ToString(), "a b");
  EXPECT_FALSE(commandLine->HasSwitch("not-a-switch"));
  CefCommandLine::ArgumentList arguments;
  commandLine->GetArguments(arguments);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0].ToString(), "arg");
  EXPECT_EQ(arguments[1].ToString(), "--not-a-switch");

  // What GetCommandLineString gives parses back to the same.
  commandLine->AppendSwitchWithValue("use-adapter-luid", "0,42");
  commandLine->AppendSwitchWithValue("quoted", "say \"hi\" \\");
  CefRefPtr<CefCommandLine> again = CefCommandLine::CreateCommandLine();
  again->InitFromString(commandLine->GetCommandLineString());
  CefCommandLine::SwitchMap first;
  CefCommandLine::SwitchMap second;
  commandLine->GetSwitches(first);
  again->GetSwitches(second);
  // Comparing the whole maps also catches switches that were lost, added or renamed in the round
  // trip.
  EXPECT_EQ(first, second);
  EXPECT_EQ(again->GetSwitchValue("quoted").ToString(), "say \"hi\" \\");
  EXPECT_EQ(again->GetProgram().ToString(), "C:\\Program Files\\host.exe");
}

}// namespace
