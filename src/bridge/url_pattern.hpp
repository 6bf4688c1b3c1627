// URL patterns as pages know them: the constructor-string and dictionary forms, compiled into
// one anchored regular expression per URL component, matched against whole URLs.
// Pure logic: no GTK.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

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

class UrlPattern {
 public:
  // A constructor string such as "https://*.example.com/:path*". Without a base URL the text
  // must name a protocol. Error: the text does not form a pattern.
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    UrlPatternOptions options = {});
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  // nullopt when the URL (resolved against base_url if given) is not a URL or does not match.
  std::optional<UrlPatternResult> exec(std::string_view url,
                                       std::optional<std::string_view> base_url = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  bool test(std::string_view url) const { return exec(url).has_value(); }

  // The normalised pattern text of one component, e.g. "/:name" or "*".
  const std::string& pattern(UrlComponent component) const;

  struct Component;

 private:
  // Compiles components already processed into pattern texts; missing ones match anything.
  static Result<UrlPattern> compile_processed(UrlPatternInit processed, UrlPatternOptions options);
  explicit UrlPattern(std::array<std::shared_ptr<const Component>, kUrlComponentCount> parts);
  std::optional<UrlPatternResult> match(
      const std::array<std::string, kUrlComponentCount>& values) const;
  std::array<std::shared_ptr<const Component>, kUrlComponentCount> components_;
};

// A grant's URL pattern: the constructor string, then search, hash and pathname left empty
// (or the pathname "/") widen to "*", so a pattern naming only scheme and host matches every
// page of that site on the default port.
Result<UrlPattern> compile_grant_pattern(std::string_view text);

// Text with the pattern syntax characters escaped, so it matches only itself.
std::string url_pattern_escape(std::string_view text);

}  // namespace bc
