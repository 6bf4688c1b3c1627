#include <algorithm>
#include <optional>

#include "bridge/access_control.hpp"
#include "bridge/web_url.hpp"

namespace bc {

namespace {

Origin classify(std::string_view url, const OriginRules& rules) {
  const auto parsed = weburl::parse(url);
  if (!parsed) return Origin{false, std::string(url)};
  if (parsed->scheme == "shell" && parsed->host == "localhost") return Origin{true, {}};
  if (rules.start_url) {
    // The parser drops a scheme's default port, so ":443" and no port compare equal here.
    const auto start = weburl::parse(*rules.start_url);
    if (start && start->scheme == parsed->scheme && start->host == parsed->host &&
        start->port == parsed->port) {
      return Origin{true, {}};
    }
  }
  if (std::find(rules.app_schemes.begin(), rules.app_schemes.end(), parsed->scheme) !=
      rules.app_schemes.end()) {
    return Origin{true, {}};
  }
  return Origin{false, std::string(url)};
}

}  // namespace

Origin classify_origin(std::string_view url, const OriginRules& rules) {
  // Every call a page makes names the same URL, and parsing it is a good part of what a call
  // costs: the last answer is kept, one per thread.
  struct Last {
    std::string url;
    OriginRules rules;
    Origin origin;
  };
  thread_local std::optional<Last> last;
  if (last && last->url == url && last->rules == rules) {
    return last->origin;
  }
  Origin origin = classify(url, rules);
  last = Last{std::string(url), rules, origin};
  return origin;
}

}  // namespace bc
