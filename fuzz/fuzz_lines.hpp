// Splits a fuzz input into newline-separated fields, so seed inputs stay readable text files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace bc::fuzz
