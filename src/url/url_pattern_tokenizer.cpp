/*
 * Cuts pattern text into tokens and closes the list with a kEnd token, which the parsers use as
 * their stop mark. The main loop picks a token by its first character, and name() and regexp()
 * scan the longer ones. Each token goes through add(), which also moves index_ to where scanning
 * resumes. Malformed syntax goes to error(): the strict policy throws, the lenient one records a
 * kInvalidChar token and carries on.
 */
#include "url/url_pattern_tokenizer.hpp"

#include "url/url_pattern_detail.hpp"

namespace bc::urlpattern {
namespace {

bool is_ascii(char32_t c) {
  return c < 0x80;
}

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::vector<Token> run() {
    while (index_ < input_.size()) {
      const char32_t c = input_[index_];
      const std::size_t next = index_ + 1;
      switch (c) {
        case U'*':
          add(TokenType::kAsterisk, next, index_, 1);
          continue;
        case U'+':
        case U'?':
          add(TokenType::kOtherModifier, next, index_, 1);
          continue;
        case U'\\':
          if (index_ == input_.size() - 1) {
            error(next, index_);
          } else {
            // The token's offset is that of the backslash, its value the character after it.
            add(TokenType::kEscapedChar, next + 1, next, 1);
          }
          continue;
        case U'{':
          add(TokenType::kOpen, next, index_, 1);
          continue;
        case U'}':
          add(TokenType::kClose, next, index_, 1);
          continue;
        case U':':
          name(next);
          continue;
        case U'(':
          regexp(next);
          continue;
        default:
          add(TokenType::kChar, next, index_, 1);
      }
    }
    tokens_.push_back({TokenType::kEnd, input_.size(), ""});
    return std::move(tokens_);
  }

 private:
  void add(TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens_.push_back({type, index_, to_utf8(input_.substr(value_pos, value_len))});
    index_ = next;
  }

  void error(std::size_t next, std::size_t value_pos) {
    if (policy_ == TokenizePolicy::kStrict) {
      throw PatternError("invalid pattern text at offset " + std::to_string(value_pos));
    }
    add(TokenType::kInvalidChar, next, value_pos, next - value_pos);
  }

  void name(std::size_t start) {
    std::size_t pos = start;
    while (pos < input_.size() && is_valid_name_code_point(input_[pos], pos == start)) ++pos;
    if (pos <= start) {
      // Under the lenient policy just the ":" becomes a token, and scanning resumes right after
      // it.
      error(start, index_);
      return;
    }
    add(TokenType::kName, pos, start, pos - start);
  }

  void regexp(std::size_t start) {
    std::size_t depth = 1;
    std::size_t pos = start;
    while (pos < input_.size()) {
      char32_t c = input_[pos];
      if (!is_ascii(c) || (pos == start && c == U'?')) {
        error(start, index_);
        return;
      }
      // An escaped character is skipped as a pair, so the first ")" in "(a\)b)" does not close the
      // group.
      if (c == U'\\') {
        if (pos == input_.size() - 1 || !is_ascii(input_[pos + 1])) {
          error(start, index_);
          return;
        }
        pos += 2;
        continue;
      }
      if (c == U')') {
        if (--depth == 0) {
          ++pos;
          break;
        }
      } else if (c == U'(') {
        ++depth;
        // A nested group must start with "(?", so "(a(b))" is refused.
        if (pos == input_.size() - 1 || input_[pos + 1] != U'?') {
          error(start, index_);
          return;
        }
      }
      ++pos;
    }
    // Refuses an unclosed group and the empty "()", where pos ends at start + 1.
    if (depth != 0 || pos - start - 1 == 0) {
      error(start, index_);
      return;
    }
    // pos is one past the closing parenthesis: "(ab)" at offset 0 has start 1, pos 4 and a value
    // of length 2.
    add(TokenType::kRegexp, pos, start, pos - start - 1);
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace bc::urlpattern
