// The text a page posts to the "ipc" script-message handler (after expand_repeats, so small
// inputs can stand for deep or long messages).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/script_message.hpp"
#include "fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      bc::fuzz::expand_repeats(std::string_view(reinterpret_cast<const char*>(data), size));
  auto request = bc::parse_script_message(text);
  // Errors travel back to the page inside a reply script; an empty one would read as success.
  if (!request && request.error().empty()) std::abort();
  if (request) {
    // Everything the shell does later with an accepted message: copy it, print it.
    const bc::InvokeRequest copy = *request;
    (void)bc::dump_json(std::get<bc::Json>(copy.body));
  }
  return 0;
}
