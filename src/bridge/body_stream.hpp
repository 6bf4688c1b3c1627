// Request bodies as the engine hands them over: a stream of bytes.
#pragma once
#include <gio/gio.h>

#include <cstddef>
#include <optional>

#include "bridge/invoke.hpp"

namespace bc {

// Reads until the stream ends or `limit` bytes are in, whichever comes first: enough to tell a
// body over the limit from one within it without copying more of it. A stream may hand over
// less than was asked for before its end, so only its end (a read of 0) stops the reading
// early. nullopt when the stream fails: a body cut short must not pass for the whole one. No
// stream is an empty body.
std::optional<Bytes> read_body(GInputStream* stream, std::size_t limit);

}  // namespace bc
