/*
 * Turns digits into a 32-bit number by a character check followed by from_chars.
 */
#include "bridge/decimal.hpp"

#include <charconv>

namespace bc {

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 passes the digit check but sets error here as out of range; leading zeros are fine,
  // so "007" gives 7.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace bc
