// The values a URL pattern is made of and gives back: the eight URL components, the
// dictionary form of a pattern or URL, options and match results. Shared by the pattern's
// public interface and the units that compile it. Pure logic: no GTK.
#pragma once
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bc {

enum class UrlComponent {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash
};
inline constexpr std::size_t kUrlComponentCount = 8;
// "protocol", "username", ... as the components are named in dictionaries.
std::string_view url_component_name(UrlComponent component);

// The dictionary form: components given one by one, optionally relative to a base URL.
struct UrlPatternInit {
  std::array<std::optional<std::string>, kUrlComponentCount> components;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](UrlComponent c) {
    return components[static_cast<std::size_t>(c)];
  }
  const std::optional<std::string>& operator[](UrlComponent c) const {
    return components[static_cast<std::size_t>(c)];
  }
};

struct UrlPatternOptions {
  bool ignore_case = false;  // applies to pathname, search and hash
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name -> captured text; nullopt for a group that took no part in the match.
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  std::array<UrlPatternComponentResult, kUrlComponentCount> components;
  const UrlPatternComponentResult& operator[](UrlComponent c) const {
    return components[static_cast<std::size_t>(c)];
  }
};

}  // namespace bc
