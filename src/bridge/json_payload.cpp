/*
 * Parses payload text after a single forward pass that finds surrogate escapes inside string
 * literals and keeps only proper pairs. The pass does not validate: broken JSON goes through it to
 * the parser, which reports the error.
 */
#include "bridge/json_payload.hpp"

#include <glib.h>

#include <optional>

#include "bridge/request_limits.hpp"

namespace bc {
namespace {

// Gives nullopt when fewer than four characters are left or one is not a hex digit; "00e9" gives
// 233.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = g_ascii_xdigit_value(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      continue;
    }
    // An escape inside a string: only \uXXXX escapes of surrogates are looked at.
    const auto unit = text.substr(i + 1, 1) == "u" ? hex4(text, i + 2) : std::nullopt;
    // Copies the backslash and its partner together, so an escaped quote does not end the string
    // and the second half of an escaped backslash cannot start an escape.
    if (!unit || (!is_high_surrogate(*unit) && !is_low_surrogate(*unit))) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const std::size_t next = i + 6;
    const auto low = text.substr(next, 2) == "\\u" ? hex4(text, next + 2) : std::nullopt;
    if (is_high_surrogate(*unit) && low && is_low_surrogate(*low)) {
      out.append(text.substr(i, 12));
      i = next + 5;
    } else {
      out += "\\ufffd";
      i += 5;
    }
  }
  return out;
}

Result<Json> read_json_payload(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return Error{payload_too_large_text()};
  if (text.empty()) return Json::object();
  // Only a text with an escape can hold an escaped surrogate; most payloads are copied never.
  if (text.find("\\u") == std::string_view::npos) return parse_json(text);
  return parse_json(replace_lone_surrogate_escapes(text));
}

}  // namespace bc
