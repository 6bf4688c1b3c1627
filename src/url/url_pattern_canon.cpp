#include "url/url_pattern_canon.hpp"

#include <glib.h>

#include <vector>

#include "url/url_pattern_detail.hpp"
#include "url/web_url.hpp"

namespace bc::urlpattern {
namespace {

using weburl::EncodeSet;

// Tabs and newlines vanish when a whole URL is parsed; inside a component they are removed
// the same way.
std::string strip_tabs_and_newlines(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

std::string canonicalize_protocol(const std::string& value) {
  if (value.empty()) return value;
  auto url = weburl::parse(value + "://dummy.invalid/");
  // The scheme must be the whole value: "ht tp" would otherwise parse as a relative URL.
  if (!url || url->scheme.size() != value.size()) {
    throw PatternError("invalid protocol \"" + value + "\"");
  }
  return url->scheme;
}

std::string canonicalize_username(const std::string& value) {
  return weburl::percent_encode(value, EncodeSet::kUserinfo);
}

std::string canonicalize_password(const std::string& value) {
  return weburl::percent_encode(value, EncodeSet::kUserinfo);
}

std::string canonicalize_hostname(const std::string& value) {
  if (value.empty()) return value;
  if (value.front() == '[') {
    auto host = weburl::parse_host(value, true);
    if (!host) throw PatternError("invalid hostname \"" + value + "\"");
    return *host;
  }
  // A pattern's hostname is refused outright where the URL parser would cut it short; "%" too,
  // since percent-encoding has no place in a host name here.
  for (unsigned char c : value) {
    if (weburl::forbidden_host_code_point(c) || c == '%') {
      throw PatternError("invalid hostname \"" + value + "\"");
    }
  }
  auto host = weburl::parse_host(value, true);
  if (!host) throw PatternError("invalid hostname \"" + value + "\"");
  return *host;
}

std::string canonicalize_ipv6_hostname(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (!g_ascii_isxdigit(c) && c != '[' && c != ']' && c != ':') {
      throw PatternError("invalid IPv6 hostname \"" + value + "\"");
    }
    out += g_ascii_tolower(c);
  }
  return out;
}

std::string canonicalize_port(const std::string& value,
                              const std::optional<std::string>& protocol) {
  if (value.empty()) return value;
  const std::string digits = strip_tabs_and_newlines(value);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > 65535) {
    throw PatternError("invalid port \"" + value + "\"");
  }
  const int port = std::stoi(digits);
  if (protocol && weburl::default_port(*protocol) == port) return "";
  return std::to_string(port);
}

std::string canonicalize_pathname(const std::string& value) {
  if (value.empty()) return value;
  // A path that does not start with "/" is canonicalised behind a throwaway segment, so that
  // relative fragments of a pattern keep their shape.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? value : "/-" + value;
  modified = strip_tabs_and_newlines(modified);
  std::vector<std::string> path;
  weburl::parse_path_into(modified.substr(1), false, path);
  std::string result = weburl::serialize_path(path);
  return leading_slash ? result : result.substr(std::min<std::size_t>(2, result.size()));
}

std::string canonicalize_opaque_pathname(const std::string& value) {
  return weburl::percent_encode(strip_tabs_and_newlines(value), EncodeSet::kC0Control);
}

std::string canonicalize_search(const std::string& value) {
  return weburl::percent_encode(strip_tabs_and_newlines(value), EncodeSet::kQuery);
}

std::string canonicalize_hash(const std::string& value) {
  return weburl::percent_encode(strip_tabs_and_newlines(value), EncodeSet::kFragment);
}

}  // namespace bc::urlpattern
