// The one place where JSON text is read, so parse errors read the same everywhere:
// a description followed by " at line N column M".
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace bc {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects the reader accepts. Copying, printing and comparing a
// value recurse once per level, so a text from outside must not choose the depth; what the
// service and the state file send nests a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses a whole JSON text. Trailing non-whitespace is an error, and so is nesting deeper than
// kMaxJsonDepth ("nesting deeper than 128 levels at line N column M", at the opening bracket
// that goes too deep).
Result<Json> parse_json(std::string_view text);

// Serialises a value compactly; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_json(const Json& value);

// A text as a JSON string literal, quotes included.
std::string json_string_literal(std::string_view text);

// Describes why a JSON value does not have the expected type, in the reader's words
// ("invalid type: integer `1`, expected a string").
std::string json_type_mismatch(const Json& value, std::string_view expected);

}  // namespace bc
