// Turns a raw `ipc` scheme request into an invoke request, or into the text that tells the page
// what was wrong with it.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.hpp"
#include "core/result.hpp"

namespace bc {

// Request headers as the engine gave them, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True when every byte is a tab or printable ASCII: the only header values taken as text.
bool is_visible_text(std::string_view text);

// The command named by an `ipc` URL: its path without the leading "/", percent-decoded, with
// byte sequences that are not UTF-8 replaced by U+FFFD. Error when the URL does not parse.
Result<std::string> command_from_url(std::string_view url);

// Checks, in order: command, Content-Type, Shell-Invoke-Key, Origin, Shell-Callback,
// Shell-Error. The first failure's text is the result. The body is not part of it: the caller
// checks the key before it reads or parses a body a stranger may have sent.
Result<InvokeRequest> build_invoke_request(std::string_view url, const HeaderList& headers);

// Reads the body by the request's Content-Type into request.body: raw bytes for
// application/octet-stream, a JSON value for application/json (an empty body is an empty
// object), otherwise "content type <type> is not implemented". A body longer than
// kMaxRequestBytes is refused before it is looked at.
Status read_invoke_body(InvokeRequest& request, const Bytes& body);

}  // namespace bc
