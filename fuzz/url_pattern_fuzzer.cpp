// URL patterns: compiling a constructor string (with and without a base URL, and as a grant
// pattern) and matching URLs against it.
// Input: the pattern line, the URL line, then the base URL.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_lines.hpp"
#include "url/url_pattern.hpp"
#include "url/url_pattern_parts.hpp"

namespace {

void exercise(const bc::UrlPattern& pattern, const std::string& url, const std::string& base) {
  (void)pattern.exec(url);
  (void)pattern.exec(url, base);
  for (std::size_t i = 0; i < bc::kUrlComponentCount; ++i) {
    (void)pattern.pattern(static_cast<bc::UrlComponent>(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bc::fuzz::Lines lines(data, size);
  const std::string text(lines.next());
  const std::string url(lines.next());
  const std::string base(lines.rest());

  if (auto pattern = bc::UrlPattern::compile(text)) exercise(*pattern, url, base);
  if (auto pattern = bc::UrlPattern::compile(text, base)) exercise(*pattern, url, base);
  if (auto pattern = bc::compile_grant_pattern(text)) exercise(*pattern, url, base);

  // The dictionary form with the same text in every component.
  bc::UrlPatternInit init;
  for (auto& component : init.components) component = text;
  if (auto pattern = bc::UrlPattern::compile(init, {.ignore_case = !url.empty()})) {
    bc::UrlPatternInit input;
    for (auto& component : input.components) component = url;
    (void)pattern->exec(input);
    exercise(*pattern, url, base);
  }

  // An escaped path, syntax characters and all, compiles to a pattern that matches that path.
  const bool plain_path = url.starts_with('/') && std::all_of(url.begin(), url.end(), [](char c) {
                            return g_ascii_isalnum(c) || std::string_view("/-_~:*+(){}").find(c) !=
                                                             std::string_view::npos;
                          });
  bc::UrlPatternInit literal;
  literal[bc::UrlComponent::kPathname] = bc::urlpattern::escape_pattern_string(url);
  auto escaped = bc::UrlPattern::compile(literal);
  if (plain_path) {
    bc::UrlPatternInit input;
    input[bc::UrlComponent::kPathname] = url;
    if (!escaped || !escaped->exec(input)) std::abort();
  }
  return 0;
}
