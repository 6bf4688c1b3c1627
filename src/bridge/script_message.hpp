// Reads the text a page posts to the "ipc" script-message handler into an invoke request.
#pragma once
#include <string_view>

#include "app/result.hpp"
#include "bridge/invoke.hpp"

namespace bc {

// Accepts an object with cmd, callback, error, payload, options (optional) and
// __SHELL_INVOKE_KEY__, or an array of those six values in that order. The origin URL is left
// empty: the caller knows the page. Errors are the JSON reader's descriptions.
Result<InvokeRequest> parse_script_message(std::string_view text);

}  // namespace bc
