// Turns a raw `ipc` scheme request into an invoke request, or into the text that tells the page
// what was wrong with it.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/result.hpp"
#include "bridge/invoke.hpp"

namespace bc {

// Request headers as the engine gave them, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True when every byte is a tab or printable ASCII: the only header values taken as text.
bool is_visible_text(std::string_view text);

// The command named by an `ipc` URL: its path without the leading "/", percent-decoded, with
// byte sequences that are not UTF-8 replaced by U+FFFD. Error when the URL does not parse.
Result<std::string> command_from_url(std::string_view url);

// Checks, in order: command, Content-Type, Shell-Invoke-Key, Origin, Shell-Callback,
// Shell-Error, body. The first failure's text is the result.
Result<InvokeRequest> build_invoke_request(std::string_view url, const HeaderList& headers,
                                           const Bytes& body);

}  // namespace bc
