/*
 * Checks how headers given by a page are sorted, measured and read. is_transport_header picks out
 * the names that do not count towards page_header_bytes, read_page_headers turns a JSON value into
 * a header list or a TypeError text, and char_codes_to_bytes maps code points up to 255 to single
 * bytes.
 */
#include <gtest/gtest.h>

#include "bridge/page_headers.hpp"

namespace bc {
namespace {

// ASCII only, so that no failure prints bytes that are not UTF-8.
std::string shown(const Json& value) {
  // The replace handler is needed because dump throws on invalid UTF-8 by default, and strings
  // such as "\x80" are shown here.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

TEST(BridgePageHeaders, TheEnginesAndTheBridgesOwnDoNotCount) {
  for (const char* name : {"accept", "ACCEPT", "Content-Type", "shell-invoke-key", "user-agent"}) {
    EXPECT_TRUE(is_transport_header(name)) << name;
  }
  // '@' and '[' come right before 'A' and right after 'Z' in ASCII, so a loose case fold could
  // take them for letters.
  for (const char* name : {"Accepts", "Accep", "X-Accept", "bccept", "@ccept", "[ccept", ""}) {
    EXPECT_FALSE(is_transport_header(name)) << name;
  }
  // Just X-A counts: 3 bytes of name and 2 of value.
  EXPECT_EQ(page_header_bytes(HeaderList{{"Accept", "*/*"}, {"X-A", "12"}, {"Origin", "o"}}), 5u);
}

TEST(BridgePageHeaders, ValuesAreTakenAsTheHeadersConstructorTakesThem) {
  struct Case {
    Json headers;
    HeaderList read;
    std::string error;  // empty: read
  };
  // Object members come out in key order, X-F before X-N. U+00E9 fits in one byte and becomes
  // \xE9, while U+20AC is above 255 and is a type error.
  const std::vector<Case> cases = {
      {nullptr, {}, ""},
      {Json::object({{"X-N", 1}, {"X-F", 1.5}, {"X-T", true}, {"X-Z", false}, {"X-U", nullptr}}),
       {{"X-F", "1.5"}, {"X-N", "1"}, {"X-T", "true"}, {"X-U", "null"}, {"X-Z", "false"}},
       ""},
      {Json::array({{"x-a", " padded\t"}, {"x-b", "\xC3\xA9"}, {"x-c", "\r\nkept\r\n"}}),
       {{"x-a", "padded"}, {"x-b", "\xE9"}, {"x-c", "kept"}},
       ""},
      // A value with another control character is left out, as the scheme's reader leaves it.
      {Json::array({{"x-a",
                     "a\x01"
                     "b"},
                    {"x-b", "1"}}),
       {{"x-b", "1"}},
       ""},
      {Json::array({{"bad name", "1"}}), {}, "TypeError: Invalid header name: 'bad name'"},
      {Json::array({{"x-a", "a\nb"}}), {}, "TypeError: Header 'x-a' has invalid value: 'a\nb'"},
      {Json::array({{"x-a", "\xE2\x82\xAC"}}), {}, "TypeError: Type error"},
      {Json::array({{"x-a", Json::object()}}), {}, "TypeError: Type error"},
      {Json::array({"x-a"}), {}, "TypeError: Type error"},
      {Json::array({{"x-a"}}), {}, "TypeError: Header sub-sequence must contain exactly two items"},
      {Json(5), {}, "TypeError: Type error"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_headers(c.headers);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << shown(c.headers) << ": " << read.error();
      EXPECT_TRUE(*read == c.read) << shown(c.headers);
    } else {
      ASSERT_FALSE(read.ok()) << shown(c.headers);
      EXPECT_EQ(Json(read.error()).dump(-1, ' ', true), Json(c.error).dump(-1, ' ', true))
          << shown(c.headers);
    }
  }
}

TEST(BridgePageHeaders, CharCodesReadBackAsBytes) {
  EXPECT_EQ(char_codes_to_bytes("a\x7F\xC2\x80\xC3\xBF"), std::string("a\x7F\x80\xFF"));
  EXPECT_EQ(char_codes_to_bytes(""), std::string());
  // In turn: a stray continuation byte, two cut-off pairs, U+0100 as the first code point above
  // 255, a lead byte with no continuation, and U+20AC.
  for (const char* bad : {"\x80", "\xC3", "a\xC2", "\xC4\x80", "\xC3\x41", "\xE2\x82\xAC"}) {
    EXPECT_FALSE(char_codes_to_bytes(bad)) << shown(Json(std::string(bad)));
  }
}

}  // namespace
}  // namespace bc
