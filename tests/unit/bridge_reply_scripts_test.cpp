/*
 * Checks the JavaScript texts that carry a command's reply back to the page, both their wording
 * and the sizes at which the route changes. A reply is either written into a callback script or
 * kept in the shared ChannelStore while the script only fetches it by number. Tests of the second
 * route read that number out of the script and take the entry from the store, which shows that
 * script and stored data belong together.
 */
#include <gtest/gtest.h>

#include "bridge/channel_store.hpp"
#include "bridge/reply_scripts.hpp"

namespace bc {
namespace {

const ChannelOwner kPage{"main", "http://127.0.0.1:8000"};

// Tells the two forms apart: an inline reply begins with this call, while a fetch form begins with
// invoke( and names runCallback only further on.
constexpr std::string_view kCallbackPrefix = "window.__SHELL_INTERNALS__.runCallback(";

// A JSON object text of exactly `size` bytes.
std::string json_object_of_size(std::size_t size) {
  // The frame is 8 bytes, so a size of 10240 gets 10232 fillers. A size below 8 would wrap the
  // unsigned subtraction.
  const std::string frame = R"({"a":""})";
  return R"({"a":")" + std::string(size - frame.size(), 'x') + R"("})";
}

// The data id named in a fetch form, or nullopt when the script is not one.
std::optional<std::uint32_t> fetched_data_id(const std::string& script) {
  const std::string marker = "'Shell-Channel-Id': '";
  const auto at = script.find(marker);
  if (at == std::string::npos) return std::nullopt;
  // The conversion stops at the quote that closes the number, so the rest of the script does no
  // harm.
  return static_cast<std::uint32_t>(std::stoul(script.substr(at + marker.size())));
}

TEST(BridgeReplyScripts, CallbackAndFetchFormsReadAsThePageExpects) {
  EXPECT_EQ(callback_script(42, "null"), "window.__SHELL_INTERNALS__.runCallback(42, null)");
  EXPECT_EQ(channel_fetch_script(3, 9),
            "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: "
            "{ 'Shell-Channel-Id': '3' } }).then((response) => "
            "window.__SHELL_INTERNALS__.runCallback(9, response)).catch(console.error)");
}

TEST(BridgeReplyScripts, LongStructuresGoThroughJsonParse) {
  // An object of 10240 bytes is still written as it stands, and a string stays bare even at about
  // twice that length.
  const std::string at_limit = json_object_of_size(10240);
  EXPECT_EQ(json_script_value(at_limit), at_limit);
  const std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(json_script_value(long_string), long_string);

  // Quotes, backslashes and line breaks survive the trip through a single-quoted literal:
  // undoing the escapes gives back the JSON text (a line break only loses itself, and a JSON
  // string cannot hold one raw).
  const std::string tricky = "[\"it's\",\"a\\\\b\\\"c\",\n" + json_object_of_size(10240) + "]";
  // The embedded object alone fills the 10240 bytes, so the few characters around it force the
  // JSON.parse form.
  const std::string value = json_script_value(tricky);
  ASSERT_TRUE(value.starts_with("JSON.parse('"));
  ASSERT_TRUE(value.ends_with("')"));
  std::string unescaped;
  // The opening JSON.parse(' takes 12 characters and the closing ') takes 2, so the view starts at
  // 12 and is 14 shorter than the value.
  const std::string_view literal(value.data() + 12, value.size() - 14);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ++i;
      // JavaScript reads a backslash before a line break as a line continuation, which yields no
      // character.
      if (literal[i] == '\n') continue;
    } else {
      ASSERT_NE(literal[i], '\'') << "unescaped quote at " << i;
      ASSERT_NE(literal[i], '\n') << "raw line break at " << i;
    }
    unescaped.push_back(literal[i]);
  }
  std::string expected = tricky;
  std::erase(expected, '\n');
  EXPECT_EQ(unescaped, expected);

  // A form longer than the engine can take falls back to the plain text.
  const std::string big = json_object_of_size(10241);
  // Nothing in this text needs escaping, so wrapping adds exactly 14 bytes: the form of 10255
  // bytes fits a limit of 10255 but not one of 10254.
  EXPECT_TRUE(json_script_value(big, big.size() + 14).starts_with("JSON.parse('"));
  EXPECT_EQ(json_script_value(big, big.size() + 13), big);
}

TEST(BridgeReplyScripts, ChannelDeliversSmallRepliesInlineAndLargeOnesByFetch) {
  // JSON of 8191 bytes and 1023 raw bytes still travel inline; one byte more of either goes
  // through the store.
  const std::string json_8191 = json_object_of_size(8191);
  EXPECT_EQ(channel_script(5, InvokeResponse::ok_json_text(json_8191), kPage),
            callback_script(5, json_8191));
  EXPECT_EQ(channel_script(5, InvokeResponse::ok_bytes({1, 2, 255}), kPage),
            callback_script(5, "new Uint8Array([1,2,255]).buffer"));
  const Bytes bytes_1023(1023, 7);
  EXPECT_TRUE(
      channel_script(5, InvokeResponse::ok_bytes(bytes_1023), kPage).starts_with(kCallbackPrefix));

  const std::string json_8192 = json_object_of_size(8192);
  const auto json_id =
      fetched_data_id(channel_script(6, InvokeResponse::ok_json_text(json_8192), kPage));
  const Bytes bytes_1024(1024, 9);
  const auto bytes_id =
      fetched_data_id(channel_script(6, InvokeResponse::ok_bytes(bytes_1024), kPage));
  ASSERT_TRUE(json_id && bytes_id);

  // What the page fetches is what was sent, of the same kind, and only once.
  auto json = ChannelStore::instance().take(*json_id, kPage);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->kind, InvokeResponse::Kind::kOkJson);
  EXPECT_EQ(json->json, json_8192);
  auto bytes = ChannelStore::instance().take(*bytes_id, kPage);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->kind, InvokeResponse::Kind::kOkBytes);
  EXPECT_EQ(bytes->bytes, bytes_1024);
  EXPECT_FALSE(ChannelStore::instance().take(*json_id, kPage));
}

TEST(BridgeReplyScripts, MessagePathChoosesHowEachReplyTravels) {
  const std::string big = json_object_of_size(8192);
  struct Case {
    const char* what;
    InvokeResponse response;
    bool allow_channel;
    std::string expected;  // empty: delivered through the channel store
  };
  // Success goes to id 1 and failure to id 2. A 9000-byte string stays inline although a structure
  // leaves at 8192, and two bytes with the channel allowed are still short enough to be written
  // into the script.
  const std::vector<Case> cases = {
      {"error to the error id", InvokeResponse::error_text("no"), true,
       callback_script(2, "\"no\"")},
      {"bare values inline", InvokeResponse::ok(true), true, callback_script(1, "true")},
      {"null inline", InvokeResponse::ok(nullptr), true, callback_script(1, "null")},
      {"long string inline", InvokeResponse::ok(std::string(9000, 'x')), true,
       callback_script(1, "\"" + std::string(9000, 'x') + "\"")},
      {"large structure by channel", InvokeResponse::ok_json_text(big), true, ""},
      {"large structure inline when blocked", InvokeResponse::ok_json_text(big), false,
       callback_script(1, big)},
      {"bytes by channel", InvokeResponse::ok_bytes({1, 2}), true,
       callback_script(1, "new Uint8Array([1,2]).buffer")},
      {"bytes as an array when blocked", InvokeResponse::ok_bytes({1, 2}), false,
       callback_script(1, "[1,2]")},
      {"large bytes by channel", InvokeResponse::ok_bytes(Bytes(2000, 1)), true, ""},
  };
  for (const auto& c : cases) {
    // Passing no owner is how a blocked channel is expressed.
    const std::string script = message_reply_script(
        c.response, 1, 2, c.allow_channel ? std::optional<ChannelOwner>(kPage) : std::nullopt);
    if (c.expected.empty()) {
      const auto id = fetched_data_id(script);
      ASSERT_TRUE(id) << c.what;
      EXPECT_TRUE(ChannelStore::instance().take(*id, kPage)) << c.what;
    } else {
      EXPECT_EQ(script, c.expected) << c.what;
    }
  }
}

TEST(BridgeReplyScripts, ChannelIsNotForTheFetchCommandNorForBlockedPages) {
  InvokeRequest request;
  request.command = "plugin:window|hide";
  EXPECT_TRUE(channel_allowed(request));
  request.custom_protocol_blocked = true;
  EXPECT_FALSE(channel_allowed(request));
  // Cleared again so that the last refusal can come only from the command name.
  request.custom_protocol_blocked = false;
  request.command = "plugin:__SHELL_CHANNEL__|fetch";
  EXPECT_FALSE(channel_allowed(request));
}

}  // namespace
}  // namespace bc
