// Reads the text a page posts to the "ipc" script-message handler into an invoke request.
#pragma once
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace bc {

// Accepts an object with cmd, callback, error, payload, options (optional) and
// __SHELL_INVOKE_KEY__, or an array of those six values in that order. The origin URL is left
// empty: the caller knows the page. Errors are the JSON reader's descriptions; a text longer than
// kMaxMessageBytes is refused unread. Lone surrogate escapes read as U+FFFD.
Result<InvokeRequest> parse_script_message(std::string_view text);

// The head of a call the bridge's own world sends: the same object without `payload`, which
// travels apart as its own text (read with read_json_payload, as a scheme body is). The body is
// left an empty object.
Result<InvokeRequest> parse_message_head(std::string_view head);

}  // namespace bc
