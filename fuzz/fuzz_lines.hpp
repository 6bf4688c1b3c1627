// Splits a fuzz input into newline-separated fields, so seed inputs stay readable text files.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bc::fuzz {

class Lines {
 public:
  Lines(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The text up to the next newline (consumed, not returned); everything left when none.
  std::string_view next() {
    const auto end = rest_.find('\n');
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return line;
  }
  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Lets a small input stand for a large one, so the fuzzers reach deep nesting, long strings and
// many members without inputs of kilobytes. An input may begin with lines "@N piece"; in the text
// after them, "@1" to "@9" stand for the first to ninth piece repeated N times. Anything else is
// the text as it is. N counts up to 1024 (a larger N counts as 1024) and the result is cut at
// 16 KiB: past the JSON reader's depth limit (128) and the replies' inline limits (8 KiB), which
// is as far as the parsers have anything to decide, while each input stays cheap enough for the
// instrumented harnesses to try thousands a second. The larger size limits (1 MiB, 8 MiB) are
// refused before anything is parsed, and the unit tests check them.
inline std::string expand_repeats(std::string_view input) {
  constexpr std::size_t kMaxRepeat = 1024;
  constexpr std::size_t kMaxOutput = 16 * 1024;
  std::vector<std::string> pieces;
  while (input.starts_with('@') && pieces.size() < 9) {
    const auto end = input.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = input.substr(1, end - 1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space == 0) break;
    std::size_t count = 0;
    bool digits = true;
    for (const char c : line.substr(0, space)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      count = std::min(count * 10 + static_cast<std::size_t>(c - '0'), kMaxRepeat);
    }
    if (!digits) break;
    const std::string_view piece = line.substr(space + 1);
    std::string repeated;
    for (std::size_t i = 0; i < count && !piece.empty() && repeated.size() < kMaxOutput; ++i) {
      repeated += piece;
    }
    pieces.push_back(std::move(repeated));
    input.remove_prefix(end + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < input.size() && out.size() < kMaxOutput; ++i) {
    const char next = i + 1 < input.size() ? input[i + 1] : '\0';
    const std::size_t index = static_cast<std::size_t>(next - '1');
    if (input[i] == '@' && next >= '1' && next <= '9' && index < pieces.size()) {
      out += pieces[index];
      ++i;
    } else {
      out += input[i];
    }
  }
  if (out.size() > kMaxOutput) out.resize(kMaxOutput);
  return out;
}

}  // namespace bc::fuzz
