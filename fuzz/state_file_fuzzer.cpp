// The window-state file: read from text and from a stream, written back and read again. The
// input goes through expand_repeats, so small inputs can stand for deeply nested files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_lines.hpp"
#include "window_state/state_format.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text =
      bc::fuzz::expand_repeats(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto table = bc::parse_state_table(text);

  // The stream reader is what the store uses at start-up: it must judge the bytes alike.
  if (!text.empty()) {
    std::FILE* stream = fmemopen(text.data(), text.size(), "r");
    check(stream != nullptr);
    const auto from_stream = bc::parse_state_table(stream);
    std::fclose(stream);
    check(from_stream.ok() == table.ok());
    if (table) check(*from_stream == *table);
  }

  // What the shell writes at exit must read back as the same table at the next start.
  if (table) {
    const auto again = bc::parse_state_table(bc::serialize_state_table(*table));
    check(again.ok());
    check(*again == *table);
  }
  return 0;
}
