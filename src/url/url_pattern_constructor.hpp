// Splits a constructor string ("https://example.com/:path?q#h") into its components, each
// still pattern text.
#pragma once
#include <string_view>

#include "url/url_pattern_types.hpp"

namespace bc::urlpattern {

// Throws PatternError when a group, name or regular expression in the text is malformed.
UrlPatternInit parse_constructor_string(std::string_view input);

}  // namespace bc::urlpattern
