// Internals shared by the URL pattern units: the compile error and text helpers.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace bc::urlpattern {

// Raised anywhere inside pattern compilation or URL canonicalisation; the public entry points
// turn it into an error value.
struct PatternError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Code points of UTF-8 text (invalid bytes become U+FFFD) and back.
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);
std::string to_utf8(char32_t code_point);

// Whether c may appear in a group name; first: at the start of the name.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace bc::urlpattern
