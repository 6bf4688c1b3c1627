/*
 * Checks how the text of a script message becomes an InvokeRequest, and which error text comes
 * back when it does not. A message arrives whole, payload included, or as a head whose payload is
 * read separately; both forms share the checks on ids, key and options. Limits on length and
 * nesting are tried at and just past their edges, since they keep oversized input away from the
 * parser and from code that recurses over the value. The last test feeds the same payloads through
 * the scheme body reader and the message payload reader and expects equal results.
 */
#include <gtest/gtest.h>

#include "bridge/invoke_request.hpp"
#include "bridge/json_payload.hpp"
#include "bridge/request_limits.hpp"
#include "bridge/script_message.hpp"

namespace bc {
namespace {

// A JSON string of `length` bytes, quotes included. Built in place: GCC 12 at -O3 misreads
// `"\"" + std::string(n, 'x')` as an overlapping copy and warns.
std::string json_string_of_length(std::size_t length) {
  // Both quotes are written over fillers, so the length must be at least 2; a length of 2 gives
  // the empty JSON string.
  std::string text(length, 'x');
  text.front() = '"';
  text.back() = '"';
  return text;
}

TEST(BridgeScriptMessage, ReadsTheObjectForm) {
  // The error id is the largest value that fits 32 unsigned bits, so it would show a reader that
  // went through a signed or narrower type.
  auto request = parse_script_message(
      R"({"cmd":"plugin:window|hide","callback":7,"error":4294967295,"payload":{"label":"main"},)"
      R"("options":{"headers":{"Shell-Channel-Id":"3"},"customProtocolIpcBlocked":true},)"
      R"("__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->command, "plugin:window|hide");
  EXPECT_EQ(request->callback, 7u);
  EXPECT_EQ(request->error, 4294967295u);
  EXPECT_EQ(std::get<Json>(request->body), Json({{"label", "main"}}));
  // Sent as Shell-Channel-Id and found in lower case: header names are looked up without regard to
  // case.
  EXPECT_EQ(request->headers.at("shell-channel-id"), "3");
  EXPECT_TRUE(request->custom_protocol_blocked);
  EXPECT_EQ(request->invoke_key, "k");
  // The message says nothing about where it came from, so the parser leaves the origin empty.
  EXPECT_EQ(request->origin_url, "");
}

TEST(BridgeScriptMessage, LoneSurrogateEscapesReadAsReplacementCharacters) {
  struct Case {
    const char* text;      // a JSON string literal as JSON.stringify writes it
    const char* expected;  // the UTF-8 it reads as
  };
  const Case cases[] = {
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("a\uDFFFb")",
       "a\xef\xbf\xbd"
       "b"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},  // lone, then a pair
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},                    // a pair is kept
      {R"("\udc00\ud800")", "\xef\xbf\xbd\xef\xbf\xbd"},            // wrong order
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, then plain text
      {R"("\ud800\n")", "\xef\xbf\xbd\n"},
  };
  for (const auto& c : cases) {
    // The same literal is placed in the command and inside the payload, which shows that the
    // replacement covers the whole message and not just one member.
    const std::string message = std::string(R"({"cmd":)") + c.text +
                                R"(,"callback":1,"error":2,"payload":{"v":)" + c.text +
                                R"(},"__SHELL_INVOKE_KEY__":"k"})";
    auto request = parse_script_message(message);
    ASSERT_TRUE(request.ok()) << c.text << ": " << request.error();
    EXPECT_EQ(request->command, c.expected) << c.text;
    EXPECT_EQ(std::get<Json>(request->body)["v"], c.expected) << c.text;
  }
  // Outside strings nothing changes, so what was not JSON stays refused.
  EXPECT_EQ(replace_lone_surrogate_escapes(R"([\ud800])"), R"([\ud800])");
}

TEST(BridgeScriptMessage, TooDeepOrTooLongMessagesAreRefusedNotFatal) {
  // Deep enough to overflow the stack of anything that walks the value recursively.
  const std::string deep = R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k",)"
                           R"("payload":)" +
                           std::string(300000, '[') + std::string(300000, ']') + "}";
  auto refused = parse_script_message(deep);
  ASSERT_FALSE(refused.ok());
  // Only the beginning is compared, which leaves the exact column open; the payload test below
  // pins one down.
  EXPECT_EQ(refused.error().rfind("nesting deeper than 128 levels at line 1 column ", 0), 0u)
      << refused.error();
  // The enclosing object is the first level, so 127 arrays inside it make exactly the 128 that are
  // allowed.
  const std::string at_limit = R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k",)"
                               R"("payload":)" +
                               std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(parse_script_message(at_limit).ok());
  // Blanks alone are not JSON either, so getting the length message shows that the size is checked
  // before any parsing. The bound of 1114112 is 65536 above the 1048576 allowed for a payload,
  // which leaves room for the other members.
  auto long_text = parse_script_message(std::string(kMaxMessageBytes + 1, ' '));
  ASSERT_FALSE(long_text.ok());
  EXPECT_EQ(long_text.error(), "message longer than 1114112 bytes");
}

TEST(BridgeScriptMessage, OptionsAndTheirMembersAreOptional) {
  // Leaving options out, setting them to null and giving them without members must all come to the
  // same: no headers and the custom protocol not blocked.
  for (const char* options :
       {"", R"(,"options":null)", R"(,"options":{})", R"(,"options":{"headers":{}})"}) {
    auto request =
        parse_script_message(std::string(R"({"cmd":"c","callback":1,"error":2,)") +
                             R"("payload":[1],"__SHELL_INVOKE_KEY__":"k")" + options + "}");
    ASSERT_TRUE(request.ok()) << options << ": " << request.error();
    EXPECT_TRUE(request->headers.empty());
    EXPECT_FALSE(request->custom_protocol_blocked);
    EXPECT_EQ(std::get<Json>(request->body), Json::array({1}));
  }
}

TEST(BridgeScriptMessage, ReadsTheArrayForm) {
  // The array form goes by position: command, callback id, error id, payload, options, key. All
  // six places must be filled, so absent options are written as null.
  auto request = parse_script_message(R"(["c",1,2,"text",null,"k"])");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->command, "c");
  EXPECT_EQ(request->callback, 1u);
  EXPECT_EQ(request->error, 2u);
  EXPECT_EQ(std::get<Json>(request->body), Json("text"));
  EXPECT_EQ(request->invoke_key, "k");
}

TEST(BridgeScriptMessage, RejectsMalformedMessagesWithTheReadersText) {
  // A wrong kind of value is reported as "invalid type", a number outside the range as "invalid
  // value": -1 and 4294967296 lie just beyond the two ends of u32. Each case has a single fault,
  // so the expected text does not depend on the order in which members are checked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", parse_json("{").error()},
      {"42", "invalid type: integer `42`, expected struct Message"},
      {R"(["c",1,2,{}])", "invalid length 4, expected struct Message with 6 elements"},
      {R"({"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `cmd`"},
      {R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
       "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
       "missing field `__SHELL_INVOKE_KEY__`"},
      {R"({"cmd":1,"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"c","callback":"1","error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid type: string \"1\", expected u32"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a b":"1"}},"__SHELL_INVOKE_KEY__":"k"})",
       "TypeError: Invalid header name: 'a b'"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":"yes"},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [text, error] : cases) {
    auto request = parse_script_message(text);
    ASSERT_FALSE(request.ok()) << text;
    EXPECT_EQ(request.error(), error) << text;
  }
}

TEST(BridgeScriptMessage, AHeadCarriesEverythingButThePayload) {
  // Headers come here as a list of pairs, where the tests above use an object; both are accepted.
  auto head = parse_message_head(
      R"({"cmd":"plugin:window|hide","callback":7,"error":8,"contentType":"application/json",)"
      R"("binary":true,"options":{"headers":[["x-a","1"]],"customProtocolIpcBlocked":true},)"
      R"("__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(head.ok()) << head.error();
  // The streamed part is evaluated only when the check fails, so the empty problem is not
  // dereferenced on success.
  EXPECT_FALSE(head->problem) << *head->problem;
  const InvokeRequest& request = head->request;
  EXPECT_EQ(request.command, "plugin:window|hide");
  EXPECT_EQ(request.callback, 7u);
  EXPECT_EQ(request.error, 8u);
  EXPECT_TRUE(request.custom_protocol_blocked);
  EXPECT_TRUE(head->binary);
  EXPECT_EQ(request.invoke_key, "k");
  EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(request.headers.at("X-A"), "1");
  // One header comes from the options and the other from contentType, which is stored as an
  // ordinary Content-Type header.
  EXPECT_EQ(request.headers.size(), 2u);
  // An empty object holds the place of the payload, which the head does not carry.
  EXPECT_EQ(std::get<Json>(request.body), Json::object());
}

// The longest texts each reader takes, and one byte more.
TEST(BridgeScriptMessage, TextsAreReadUpToTheirBoundsOnly) {
  const auto padded = [](std::string text, std::size_t size) {
    // The blanks go in just before the closing brace, where JSON permits them, so the text stays
    // valid and only its length changes. The text must not already be longer than the wanted size,
    // or the subtraction wraps.
    text.insert(text.size() - 1, std::string(size - text.size(), ' '));
    return text;
  };
  const std::string message =
      R"({"cmd":"c","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})";
  EXPECT_TRUE(parse_script_message(padded(message, kMaxMessageBytes)).ok());
  EXPECT_EQ(parse_script_message(padded(message, kMaxMessageBytes + 1)).error(),
            "message longer than 1114112 bytes");
  const std::string head =
      R"({"cmd":"c","callback":1,"error":2,"contentType":"a/b","__SHELL_INVOKE_KEY__":"k"})";
  EXPECT_TRUE(parse_message_head(padded(head, kMaxMessageHeadBytes)).ok());
  EXPECT_EQ(parse_message_head(padded(head, kMaxMessageHeadBytes + 1)).error(),
            "message head longer than 2097152 bytes");
}

TEST(BridgeScriptMessage, AHeadWithoutIdsOrKeyIsNoCallAndOtherFaultsRejectTheCall) {
  // Without readable ids and key there is no call that could be answered, so parsing itself fails.
  // The first case also lacks contentType, yet the missing key is what gets reported.
  EXPECT_EQ(parse_message_head(R"({"cmd":"c","callback":1,"error":2})").error(),
            "missing field `__SHELL_INVOKE_KEY__`");
  EXPECT_EQ(parse_message_head(R"({"cmd":"c","callback":1,"__SHELL_INVOKE_KEY__":"k"})").error(),
            "missing field `error`");
  EXPECT_EQ(parse_message_head("[1,2]").error(), "invalid type: sequence, expected struct Message");
  EXPECT_EQ(parse_message_head(R"({"callback":"1","error":2,"__SHELL_INVOKE_KEY__":"k"})").error(),
            "invalid type: string \"1\", expected u32");
  EXPECT_EQ(parse_message_head(R"({"callback":1,"error":2,"__SHELL_INVOKE_KEY__":5})").error(),
            "invalid type: integer `5`, expected a string");
  // With ids and key in order, these faults leave a usable head that carries the problem beside
  // it, so the call can be rejected through its error id.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {R"("cmd":1,"contentType":"application/json")",
       "invalid type: integer `1`, expected a string"},
      {R"("cmd":"c")", "missing field `contentType`"},
      {R"("contentType":"application/json")", "missing field `cmd`"},
      {R"("cmd":"c","contentType":"application/json","binary":1)",
       "invalid type: integer `1`, expected a boolean"},
      {R"("cmd":"c","contentType":"application/json","options":{"headers":[["a"]]})",
       "TypeError: Header sub-sequence must contain exactly two items"},
  };
  for (const auto& [members, problem] : faults) {
    auto head = parse_message_head(R"({"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k",)" +
                                   members + "}");
    ASSERT_TRUE(head.ok()) << members << ": " << head.error();
    EXPECT_EQ(head->request.error, 2u);
    // An absent problem becomes an empty text here, so it shows up as a plain mismatch instead of
    // an access to an empty optional.
    EXPECT_EQ(head->problem.value_or(""), problem) << members;
  }
}

// The same payload gets the same answer whichever path it took: as a scheme body, or as the
// payload text of a message.
TEST(BridgeScriptMessage, BothPathsReadAPayloadAlike) {
  const HeaderList headers = {{"Content-Type", "application/json"},
                              {"Shell-Invoke-Key", "k"},
                              {"Origin", "http://127.0.0.1:8000"},
                              {"Shell-Callback", "1"},
                              {"Shell-Error", "2"}};
  struct Case {
    const char* what;
    std::string payload;
    std::string error;  // empty: accepted
  };
  // In the first case the object is level 1 and takes 5 columns up to its first bracket. The 127
  // brackets in columns 6 to 132 reach level 128, so the one in column 133 is the first too many.
  const std::vector<Case> cases = {
      {"too deep", "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "nesting deeper than 128 levels at line 1 column 133"},
      {"too large", json_string_of_length(kMaxRequestBytes + 2),
       "payload larger than 1048576 bytes"},
      {"at the size limit", json_string_of_length(kMaxRequestBytes), ""},
      {"lone surrogate", R"({"v":"a\ud800"})", ""},
      {"empty", "", ""},
      {"not JSON", "{", parse_json("{").error()},
  };
  for (const auto& c : cases) {
    // Built anew for each payload, because reading the body stores the value in the request.
    auto scheme = build_invoke_request("ipc://localhost/c", headers);
    ASSERT_TRUE(scheme.ok()) << scheme.error();
    const auto scheme_read = read_invoke_body(*scheme, Bytes(c.payload.begin(), c.payload.end()));
    const auto message_read = read_json_payload(c.payload);
    if (c.error.empty()) {
      ASSERT_TRUE(scheme_read.ok()) << c.what << ": " << scheme_read.error();
      ASSERT_TRUE(message_read.ok()) << c.what << ": " << message_read.error();
      // For accepted payloads the values themselves are compared, so the two readers must also
      // agree on what an empty payload means.
      EXPECT_EQ(std::get<Json>(scheme->body), *message_read) << c.what;
    } else {
      ASSERT_FALSE(scheme_read.ok()) << c.what;
      ASSERT_FALSE(message_read.ok()) << c.what;
      EXPECT_EQ(scheme_read.error(), c.error) << c.what;
      EXPECT_EQ(message_read.error(), c.error) << c.what;
    }
  }
  EXPECT_EQ((*read_json_payload(R"({"v":"a\ud800"})"))["v"], "a\xef\xbf\xbd");
}

}  // namespace
}  // namespace bc
