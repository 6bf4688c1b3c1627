// The window-state file: read from text and from a stream, written back and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "window_state/state_format.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = bc::parse_state_table(text);

  // The stream reader is what the store uses at start-up: it must judge the bytes alike.
  if (size > 0) {
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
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
