// One compiled URL component: its normalised pattern text, its regular expression and the
// names of its groups.
#pragma once
#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "url/url_pattern_parts.hpp"
#include "url/url_pattern_types.hpp"

namespace bc::urlpattern {

struct CompiledComponent {
  std::string pattern;
  std::shared_ptr<GRegex> regex;
  std::vector<std::string> names;
  std::vector<bool> empty_is_unmatched;  // per group, see RegexAndNames

  // Throws urlpattern::PatternError when the text or its regular expression is invalid.
  static std::shared_ptr<const CompiledComponent> compile(const std::string& text,
                                                          const EncodingCallback& encode,
                                                          const ComponentOptions& options);
  std::optional<UrlPatternComponentResult> match(const std::string& input) const;
  // Whether a protocol component accepts one of the special schemes (http, https, file...).
  bool matches_special_scheme() const;
};

}  // namespace bc::urlpattern
