/*
 * Parses a media type with a cursor that moves forward over the text and hands out tokens, single
 * characters and quoted strings. parse_media_type drives it through type, slash, subtype and
 * parameters, and gives up at the first piece that does not fit.
 */
#include "bridge/media_type.hpp"

#include <glib.h>

namespace bc {
namespace {

bool is_token_char(char c) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return g_ascii_isalnum(c) || kSymbols.find(c) != std::string_view::npos;
}

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  void skip_space() {
    while (!done() && is_space(text_[pos_])) ++pos_;
  }
  bool take(char c) {
    if (done() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // A non-empty token, lower-cased; empty when there is none here.
  std::string token() {
    const auto start = pos_;
    while (!done() && is_token_char(text_[pos_])) ++pos_;
    std::string out(text_.substr(start, pos_ - start));
    for (auto& c : out) c = g_ascii_tolower(c);
    return out;
  }
  // Keeps the case, unlike token(), because parameter values are compared as sent: charset=UTF-8
  // and charset=utf-8 stay different.
  std::string raw_token() {
    const auto start = pos_;
    while (!done() && is_token_char(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  // A quoted string after its opening quote; nullopt when it never closes.
  std::optional<std::string> quoted_rest() {
    std::string out;
    while (!done()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      // A backslash stands for the character after it, so an escaped quote is added to the value
      // instead of ending it.
      if (c == '\\') {
        if (done()) return std::nullopt;
        out.push_back(text_[pos_++]);
      } else {
        out.push_back(c);
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

std::optional<MediaType> parse_media_type(std::string_view text) {
  Reader reader(text);
  reader.skip_space();
  MediaType media;
  media.type = reader.token();
  if (media.type.empty() || !reader.take('/')) return std::nullopt;
  media.subtype = reader.token();
  if (media.subtype.empty()) return std::nullopt;
  reader.skip_space();
  // A semicolon must be followed by a parameter, so "text/plain;" is refused. Space may surround
  // the semicolon but not the equals sign: "a/b; c =d" fails at take('=').
  while (reader.take(';')) {
    reader.skip_space();
    std::string name = reader.token();
    if (name.empty() || !reader.take('=')) return std::nullopt;
    std::string value;
    // A quoted value may be empty, an unquoted one may not.
    if (reader.take('"')) {
      auto quoted = reader.quoted_rest();
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      value = reader.raw_token();
      if (value.empty()) return std::nullopt;
    }
    media.parameters.emplace_back(std::move(name), std::move(value));
    reader.skip_space();
  }
  // Anything left over spoils the whole text: "a/b c" is refused.
  if (!reader.done()) return std::nullopt;
  return media;
}

}  // namespace bc
