// One compiled URL component: its normalised pattern text, its regular expression and the
// names of its groups.
#pragma once
#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/url_pattern.hpp"
#include "bridge/url_pattern_parts.hpp"

namespace bc {

struct UrlPattern::Component {
  std::string pattern;
  std::shared_ptr<GRegex> regex;
  std::vector<std::string> names;
  std::vector<bool> empty_is_unmatched;  // per group, see RegexAndNames

  // Throws urlpattern::PatternError when the text or its regular expression is invalid.
  static std::shared_ptr<const Component> compile(const std::string& text,
                                                  const urlpattern::EncodingCallback& encode,
                                                  const urlpattern::ComponentOptions& options);
  std::optional<UrlPatternComponentResult> match(const std::string& input) const;
  // Whether a protocol component accepts one of the special schemes (http, https, file...).
  bool matches_special_scheme() const;
};

}  // namespace bc
