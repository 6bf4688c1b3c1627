// Reads the JSON payload of a call the same way on both paths, so a page gets the same answer
// for the same payload whichever way it came.
#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace bc {

// The JSON text with every \u escape of an unpaired UTF-16 surrogate (which JSON.stringify writes
// for a lone surrogate in a string) turned into \ufffd, so the reader takes it as U+FFFD instead
// of refusing the whole text. Everything else is left as it is.
std::string replace_lone_surrogate_escapes(std::string_view text);

// A payload longer than kMaxRequestBytes is refused unread (payload_too_large_text()); an empty
// text is an empty object; otherwise the parsed text, lone surrogates read as U+FFFD, with the
// reader's description on error (nesting included).
Result<Json> read_json_payload(std::string_view text);

}  // namespace bc
