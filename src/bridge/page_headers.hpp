// The headers a page adds to a call, read alike on both paths: on the scheme the engine hands
// them over as text; in a script message they come as the call's options, which a page may write
// in any form its Headers constructor takes. Also the char-code texts in which the bridge's world
// carries bytes. No GTK here.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke_request.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace bc {

// Header pairs worth passing on: a token name and a value without control characters other
// than tab.
bool is_acceptable_header(std::string_view name, std::string_view value);

// Whether the engine or the bridge writes `name` (compared without regard to case) on every
// scheme request: Content-Type, the Shell- ids and key, and the engine's own request headers
// (Origin, Referer, User-Agent, Accept, ...). These are not the page's, and are not counted
// against kMaxHeaderBytes.
bool is_transport_header(std::string_view name);
// Those names, as written.
const std::array<std::string_view, 14>& transport_header_names();

// Bytes of the page's own headers in a scheme request: names and values of every pair that is
// not a transport header.
std::size_t page_header_bytes(const HeaderList& headers);
std::size_t page_header_bytes(const Headers& headers);

// Reads the headers of a script message's options as the page's Headers constructor takes them:
// null (none), an object of name to value, or an array of [name, value] pairs. A value that is
// a number, a boolean or null counts as its text; leading and trailing HTTP whitespace is
// dropped. Errors, worded as the engine words them: a name that is not a token
// ("TypeError: Invalid header name: 'NAME'"), a pair of other than two items, a value holding
// NUL, CR or LF, a character past U+00FF, or a value or a whole that is no such thing. A pair
// whose value holds another control character is left out, as the scheme's reader leaves it
// out. Values come back as char codes, as the engine sends them: one byte per character.
Result<HeaderList> read_page_headers(const Json& headers);

// The bytes of a text whose every character is a char code 0-255 (the bridge's world writes
// bytes and header values so), given as UTF-8. nullopt when a character lies beyond U+00FF or
// the text is not UTF-8.
std::optional<std::string> char_codes_to_bytes(std::string_view utf8);

}  // namespace bc
