// Text handed to page expressions: a C++ string as a JavaScript string literal (JSON's string
// syntax is a subset of JavaScript's), so quotes, backslashes and line breaks stay text.
#pragma once
#include <string>

#include "core/json.hpp"

namespace bc::test {

inline std::string js_string(const std::string& text) {
  return json_string_literal(text);
}

}  // namespace bc::test
