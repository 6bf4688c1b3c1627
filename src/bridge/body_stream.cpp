/*
 * Collects a GIO input stream into memory through blocking reads of at most 1024 bytes each.
 */
#include "bridge/body_stream.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace bc {

std::optional<Bytes> read_body(GInputStream* stream, std::size_t limit) {
  Bytes body;
  if (!stream) return body;
  std::array<std::uint8_t, 1024> chunk{};
  while (body.size() < limit) {
    // With 2048 bytes in and a limit of 2500, this asks for 452, so the body cannot pass the
    // limit.
    const std::size_t want = std::min(chunk.size(), limit - body.size());
    const gssize read = g_input_stream_read(stream, chunk.data(), want, nullptr, nullptr);
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    body.insert(body.end(), chunk.begin(), chunk.begin() + read);
  }
  return body;
}

}  // namespace bc
