// The text a page posts to the "ipc" script-message handler.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/script_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = bc::parse_script_message(text);
  // Errors travel back to the page inside a reply script; an empty one would read as success.
  if (!request && request.error().empty()) std::abort();
  if (request) (void)bc::dump_json(std::get<bc::Json>(request->body));
  return 0;
}
