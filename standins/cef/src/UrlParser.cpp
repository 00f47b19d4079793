// CefParseURL and CefCreateURL for hierarchical URLs (http, https, file and
// the like), with the canonical spelling Chromium gives them: lower-case
// scheme and host, no default port, "/" as the least path, and spaces,
// control and non-ASCII characters percent-encoded.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "include/cef_parser.h"

namespace {

struct Url {
  std::string mScheme;
  std::string mUsername;
  std::string mPassword;
  std::string mHost;
  std::string mPort;
  std::string mPath;
  std::string mQuery;
  std::string mFragment;
  bool mHasQuery {false};
  bool mHasFragment {false};
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return lower;
}

// Only these schemes parse; any other scheme, such as mailto, makes Parse fail.
bool IsStandardScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
    scheme == "ftp" || scheme == "file";
}

std::string_view DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return "80";
  }
  if (scheme == "https" || scheme == "wss") {
    return "443";
  }
  if (scheme == "ftp") {
    return "21";
  }
  return {};
}

// Bytes up to 0x20 and from 0x7F up become %XX in upper-case hex, e.g. a space gives "%20" and the
// UTF-8 bytes C3 A9 give "%C3%A9". Everything else passes through, "%" included, so existing
// escapes are kept.
std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

std::optional<Url> Parse(std::string_view text) {
  // Leading and trailing spaces and control characters are trimmed before the scheme is looked
  // for.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
    text.remove_suffix(1);
  }
  const auto colon = text.find(':');
  // The scheme needs at least one character before the colon, and it must start with a letter.
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  Url url;
  url.mScheme = Lower(text.substr(0, colon));
  if (!std::all_of(url.mScheme.begin(), url.mScheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      }) ||
      !IsStandardScheme(url.mScheme)) {
    return std::nullopt;
  }
  std::string rest(text.substr(colon + 1));
  // Standard URLs treat "\" as "/".
  std::replace(rest.begin(), rest.end(), '\\', '/');

  if (const auto hash = rest.find('#'); hash != std::string::npos) {
    url.mFragment = Escape(std::string_view(rest).substr(hash + 1));
    url.mHasFragment = true;
    rest.resize(hash);
  }
  if (const auto question = rest.find('?'); question != std::string::npos) {
    url.mQuery = Escape(std::string_view(rest).substr(question + 1));
    url.mHasQuery = true;
    rest.resize(question);
  }
  std::string_view remaining(rest);
  if (url.mScheme == "file") {
    // "file://HOST/PATH", or "file:///PATH" without a host; "localhost"
    // is no host.
    if (remaining.starts_with("//")) {
      remaining.remove_prefix(2);
      const auto slash = remaining.find('/');
      url.mHost = Lower(remaining.substr(0, slash));
      remaining = slash == std::string_view::npos ? std::string_view() : remaining.substr(slash);
    }
    if (url.mHost == "localhost") {
      url.mHost.clear();
    }
    remaining.remove_prefix(std::min(remaining.find_first_not_of('/'), remaining.size()));
    url.mPath = "/" + Escape(remaining);
    return url;
  }
  const auto slashes = remaining.find_first_not_of('/');
  remaining.remove_prefix(std::min(slashes, remaining.size()));
  const auto authorityEnd = remaining.find('/');
  std::string_view authority = remaining.substr(0, authorityEnd);
  url.mPath = authorityEnd == std::string_view::npos ? "/" : Escape(remaining.substr(authorityEnd));

  // rfind makes the last "@" the boundary, so in "a@b@host" the user info is "a@b" and its "@"
  // stays unescaped.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto userInfo = authority.substr(0, at);
    const auto separator = userInfo.find(':');
    url.mUsername = Escape(userInfo.substr(0, separator));
    if (separator != std::string_view::npos) {
      url.mPassword = Escape(userInfo.substr(separator + 1));
    }
    authority.remove_prefix(at + 1);
  }
  // A colon counts as the port separator only after any "]", so "[::1]" keeps its colons and
  // "[::1]:8080" gives port 8080.
  const auto bracket = authority.rfind(']');
  const auto portColon = authority.rfind(':');
  if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
    url.mPort = std::string(authority.substr(portColon + 1));
    authority = authority.substr(0, portColon);
    // The port must be all digits, at most five of them, and no more than 65535. "host:" leaves an
    // empty port, which passes.
    if (!std::all_of(url.mPort.begin(), url.mPort.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        url.mPort.size() > 5 || (!url.mPort.empty() && std::stoi(url.mPort) > 65535)) {
      return std::nullopt;
    }
    if (url.mPort == DefaultPort(url.mScheme)) {
      url.mPort.clear();
    }
  }
  url.mHost = Lower(authority);
  if (url.mHost.find_first_of(" %<>^`{|}") != std::string::npos) {
    return std::nullopt;
  }
  if (url.mHost.empty()) {
    return std::nullopt;
  }
  return url;
}

// User info appears only when a username or password is set, and the ":" only with a password.
std::string Spec(const Url& url) {
  std::string spec = url.mScheme + "://";
  if (!url.mUsername.empty() || !url.mPassword.empty()) {
    spec += url.mUsername;
    if (!url.mPassword.empty()) {
      spec += ":" + url.mPassword;
    }
    spec += "@";
  }
  spec += url.mHost;
  if (!url.mPort.empty()) {
    spec += ":" + url.mPort;
  }
  spec += url.mPath;
  if (url.mHasQuery) {
    spec += "?" + url.mQuery;
  }
  if (url.mHasFragment) {
    spec += "#" + url.mFragment;
  }
  return spec;
}

std::string Origin(const Url& url) {
  if (url.mScheme == "file") {
    return "file:///";
  }
  return url.mScheme + "://" + url.mHost + (url.mPort.empty() ? "" : ":" + url.mPort) + "/";
}

void Set(cef_string_t& field, const std::string& value) {
  CefString(&field).FromString(value);
}

}// namespace

// Query and fragment are stored without their "?" and "#"; on failure parts is left as it was.
bool CefParseURL(const CefString& url, CefURLParts& parts) {
  const auto parsed = Parse(url.ToString());
  if (!parsed) {
    return false;
  }
  Set(parts.spec, Spec(*parsed));
  Set(parts.scheme, parsed->mScheme);
  Set(parts.username, parsed->mUsername);
  Set(parts.password, parsed->mPassword);
  Set(parts.host, parsed->mHost);
  Set(parts.port, parsed->mPort);
  Set(parts.origin, Origin(*parsed));
  Set(parts.path, parsed->mPath);
  Set(parts.query, parsed->mQuery);
  Set(parts.fragment, parsed->mFragment);
  return true;
}

bool CefCreateURL(const CefURLParts& parts, CefString& url) {
  const std::string spec = CefString(&parts.spec).ToString();
  // A non-empty spec wins: the other parts are ignored, and the spec is only canonicalized.
  if (!spec.empty()) {
    const auto parsed = Parse(spec);
    if (!parsed) {
      return false;
    }
    url = Spec(*parsed);
    return true;
  }
  const std::string scheme = CefString(&parts.scheme).ToString();
  const std::string host = CefString(&parts.host).ToString();
  const std::string path = CefString(&parts.path).ToString();
  if (scheme.empty() || (host.empty() && path.empty())) {
    return false;
  }
  std::string text = scheme + "://";
  const std::string username = CefString(&parts.username).ToString();
  const std::string password = CefString(&parts.password).ToString();
  if (!username.empty() || !password.empty()) {
    text += username + (password.empty() ? "" : ":" + password) + "@";
  }
  text += host;
  const std::string port = CefString(&parts.port).ToString();
  if (!port.empty()) {
    text += ":" + port;
  }
  // A path without a leading "/" gets one, so host "a.com" and path "x" make "a.com/x".
  if (!path.empty() && path.front() != '/') {
    text += '/';
  }
  text += path;
  const std::string query = CefString(&parts.query).ToString();
  if (!query.empty()) {
    text += "?" + query;
  }
  const std::string fragment = CefString(&parts.fragment).ToString();
  if (!fragment.empty()) {
    text += "#" + fragment;
  }
  const auto parsed = Parse(text);
  if (!parsed) {
    return false;
  }
  url = Spec(*parsed);
  return true;
}
