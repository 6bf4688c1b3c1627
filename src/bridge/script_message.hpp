// Reads what the bridge's world posts to the "ipc" script-message handler: a text a page handed
// to ipc.postMessage, or the head of a call of the bridge itself.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace bc {

// A text a page posts by hand. Accepts an object with cmd, callback, error, payload, options
// (optional) and __SHELL_INVOKE_KEY__, or an array of those six values in that order; the
// options' headers are read as page_headers.hpp says. The origin URL is left empty: the caller
// knows the page. Errors are the JSON reader's descriptions; a text longer than kMaxMessageBytes
// is refused unread. Lone surrogate escapes read as U+FFFD.
Result<InvokeRequest> parse_script_message(std::string_view text);

// The head of a call the bridge's own world sends:
//   {"cmd", "callback", "error", "options": {"headers": [[name, value], ...],
//    "customProtocolIpcBlocked"}, "contentType", "binary", "__SHELL_INVOKE_KEY__"}
// Its payload travels apart as a text of its own, the body a scheme request would carry (bytes
// as char codes when binary), and is read by the caller. The head's Content-Type goes into the
// request's headers, so the body is read as on the scheme.
struct MessageHead {
  InvokeRequest request;  // body left an empty object
  bool binary = false;
  // What else was wrong with a head whose ids and key could be read: the call is rejected with
  // it once the key has been checked.
  std::optional<std::string> problem;
};

// Error (a text longer than kMaxMessageHeadBytes, not JSON, no readable ids or key): the head is
// not a call at all.
Result<MessageHead> parse_message_head(std::string_view head);

}  // namespace bc
