// URL patterns as pages know them: the constructor-string and dictionary forms, compiled into
// one anchored regular expression per URL component, matched against whole URLs.
// Pure logic: no GTK.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "url/url_pattern_types.hpp"

namespace bc {

namespace urlpattern {
struct CompiledComponent;
}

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

 private:
  using Component = urlpattern::CompiledComponent;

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

}  // namespace bc
