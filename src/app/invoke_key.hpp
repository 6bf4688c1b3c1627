// The per-process secret that every bridge request must carry.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace bc {

// Z85 (ZeroMQ base-85): each 4 bytes, big-endian, become 5 characters. The size must be a
// multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// Fills `out` from the kernel's secure random source: getrandom, or /dev/urandom once
// /dev/random has become readable where getrandom is missing. Interrupted reads are retried.
Status secure_random(std::span<std::uint8_t> out);

// 16 random bytes as 20 Z85 characters.
Result<std::string> make_invoke_key();

}  // namespace bc
