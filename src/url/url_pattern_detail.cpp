/*
 * Converts between UTF-8 and code points and decides which characters may form a group name, with
 * GLib doing the decoding and supplying the Unicode categories.
 */
#include "url/url_pattern_detail.hpp"

#include <glib.h>

namespace bc::urlpattern {

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for an invalid sequence and -2 for one cut short. Either way one byte is
    // replaced and skipped, so the two bytes E2 82 at the end give two U+FFFD.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += U'\uFFFD';
      ++p;
      continue;
    }
    out += static_cast<char32_t>(c);
    p = g_utf8_next_char(p);
  }
  return out;
}

std::string to_utf8(char32_t code_point) {
  // g_unichar_to_utf8() writes up to six bytes and no terminator, so the string is built from the
  // returned length.
  char buf[6];
  int length = g_unichar_to_utf8(code_point, buf);
  return std::string(buf, static_cast<std::size_t>(length));
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) out += to_utf8(c);
  return out;
}

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == U'$' || c == U'_') return true;
  if (!first && (c == 0x200C || c == 0x200D)) return true;
  // Identifier characters as script languages define them, approximated by Unicode categories.
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_LETTER_NUMBER:
      return true;
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
      // Digits and marks may continue a name but not start it: "a1" is a name, "1a" is not.
      return !first;
    default:
      // U+2118 and U+212E are identifier starts through Unicode's Other_ID_Start list.
      return c == 0x2118 || c == 0x212E;
  }
}

}  // namespace bc::urlpattern
