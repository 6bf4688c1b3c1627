/*
 * Splits a version text from its tail forwards: the build part is cut off first, then the
 * pre-release, and what remains must be three dotted numbers. Each piece is checked as it is
 * taken, and one bad piece makes the whole result nullopt.
 */
#include <charconv>

#include "config/config_record.hpp"

namespace bc {
namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
  // A lone "0" passes but "01" does not.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars reports values beyond 64 bits through ec, and the end check rejects trailing
  // characters, as in "1x".
  return ec == std::errc() && end == text.data() + text.size();
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // Catches leading, trailing and doubled dots: "a..b" has an empty part between its dots.
    if (part.empty()) return false;
    for (char c : part) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(const std::string& text) {
  std::string_view rest = text;
  SemanticVersion v;
  // The plus has to be handled before the dash, because a build part may contain dashes: in
  // "1.2.3+a-b" the dash would otherwise start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-rc-1" keeps "rc-1" as its pre-release.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const auto first = rest.find('.');
  // Without this test a missing first dot would wrap npos + 1 to 0 and restart the search at the
  // beginning.
  const auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // For "1.20.3" the dots are at 1 and 4, so the minor number is substr(2, 2), "20". A third dot
  // ends up in the patch text, where parse_number refuses it.
  if (!parse_number(rest.substr(0, first), v.major) ||
      !parse_number(rest.substr(first + 1, second - first - 1), v.minor) ||
      !parse_number(rest.substr(second + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace bc
