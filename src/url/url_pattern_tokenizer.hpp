// Splits pattern text into tokens: literal characters, escapes, groups, names, regular
// expressions and modifiers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace bc::urlpattern {

enum class TokenType {
  kOpen,    // {
  kClose,   // }
  kRegexp,  // (...)
  kName,    // :name
  kChar,
  kEscapedChar,    // \x
  kOtherModifier,  // ? or +
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // code point offset of the token in the input
  std::string value;  // UTF-8
};

// Strict: a malformed name, escape or regular expression is a PatternError. Lenient: it
// becomes an kInvalidChar token (used when splitting a constructor string into components).
enum class TokenizePolicy { kStrict, kLenient };

std::vector<Token> tokenize(std::u32string_view input, TokenizePolicy policy);

}  // namespace bc::urlpattern
