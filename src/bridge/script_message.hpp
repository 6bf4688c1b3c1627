// Reads the text a page posts to the "ipc" script-message handler into an invoke request.
#pragma once
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace bc {

// The JSON text with every \u escape of an unpaired UTF-16 surrogate (which JSON.stringify writes
// for a lone surrogate in a string) turned into \ufffd, so the reader takes it as U+FFFD instead
// of refusing the whole text. Everything else is left as it is.
std::string replace_lone_surrogate_escapes(std::string_view text);

// Accepts an object with cmd, callback, error, payload, options (optional) and
// __SHELL_INVOKE_KEY__, or an array of those six values in that order. The origin URL is left
// empty: the caller knows the page. Errors are the JSON reader's descriptions; a text longer than
// kMaxRequestBytes is refused unread. Lone surrogate escapes read as U+FFFD.
Result<InvokeRequest> parse_script_message(std::string_view text);

}  // namespace bc
