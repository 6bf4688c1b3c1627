/*
 * Checks which way a reply takes to the page: inside the message text, or left in the channel
 * store with just its data id in the message. message_reply_text is given the callback id, the
 * error id and an optional owner, and without an owner the reply stays inline whatever its size.
 * ChannelStore::instance() is shared by the whole process, so each test that stores replies uses
 * web view labels of its own and takes back what it put in.
 */
#include <gtest/gtest.h>

#include "bridge/channel_store.hpp"
#include "bridge/message_replies.hpp"
#include "bridge/request_limits.hpp"

namespace bc {
namespace {

// A JSON object text of exactly `size` bytes.
std::string json_object_of_size(std::size_t size) {
  // The frame is 8 bytes, so a size of 8191 gets 8183 filler characters. A size below 8 would wrap
  // round in the unsigned subtraction and make the string constructor throw.
  const std::string frame = R"({"a":""})";
  return R"({"a":")" + std::string(size - frame.size(), 'x') + R"("})";
}

// The data id of a "<id> channel <data id>" reply, or nullopt when the reply is not one.
std::optional<std::uint32_t> channel_data_id(const std::string& reply, std::uint32_t id) {
  // The id is part of the prefix, so a reply sent to the other id does not pass as a channel
  // reply.
  const std::string prefix = std::to_string(id) + " channel ";
  if (!reply.starts_with(prefix)) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(reply.substr(prefix.size())));
}

TEST(BridgeMessageReplies, EachReplyTravelsAsItsKindAndSizeSay) {
  const ChannelOwner page{"replies-kinds", "http://127.0.0.1:8000"};
  const std::string json_8191 = json_object_of_size(8191);
  const std::string json_8192 = json_object_of_size(8192);
  struct Case {
    const char* what;
    InvokeResponse response;
    bool allow_channel;
    std::string expected;  // empty: delivered through the channel store
  };
  // The cases sit on both sides of each bound: an object goes by channel from 8192 bytes and raw
  // bytes from 1024. A bare string stays inline even at 9000 characters, past the bound for
  // objects.
  const std::vector<Case> cases = {
      {"error to the error id", InvokeResponse::error_text("no"), true, "2 json \"no\""},
      {"bare values inline", InvokeResponse::ok(true), true, "1 json true"},
      {"null inline", InvokeResponse::ok(nullptr), true, "1 json null"},
      {"long string inline", InvokeResponse::ok(std::string(9000, 'x')), true,
       "1 json \"" + std::string(9000, 'x') + "\""},
      {"structure of 8191 bytes inline", InvokeResponse::ok_json_text(json_8191), true,
       "1 json " + json_8191},
      {"structure of 8192 bytes by channel", InvokeResponse::ok_json_text(json_8192), true, ""},
      {"large structure inline when blocked", InvokeResponse::ok_json_text(json_8192), false,
       "1 json " + json_8192},
      {"small bytes inline", InvokeResponse::ok_bytes({1, 2, 255}), true, "1 bytes [1,2,255]"},
      {"1023 bytes inline", InvokeResponse::ok_bytes(Bytes(1023, 7)), true,
       "1 bytes " + bytes_json_array(Bytes(1023, 7))},
      {"1024 bytes by channel", InvokeResponse::ok_bytes(Bytes(1024, 9)), true, ""},
      {"bytes inline, as bytes, when blocked", InvokeResponse::ok_bytes({1, 2}), false,
       "1 bytes [1,2]"},
  };
  for (const auto& c : cases) {
    const InvokeResponse sent = c.response;
    const std::string reply = message_reply_text(
        c.response, 1, 2, c.allow_channel ? std::optional<ChannelOwner>(page) : std::nullopt);
    if (!c.expected.empty()) {
      EXPECT_EQ(reply, c.expected) << c.what;
      continue;
    }
    // What the page fetches is what was sent, of the same kind, and only once.
    const auto id = channel_data_id(reply, 1);
    ASSERT_TRUE(id) << c.what << ": " << reply.substr(0, 40);
    auto stored = ChannelStore::instance().take(*id, page);
    ASSERT_TRUE(stored) << c.what;
    EXPECT_EQ(stored->kind, sent.kind) << c.what;
    EXPECT_EQ(stored->json, sent.json) << c.what;
    EXPECT_EQ(stored->bytes, sent.bytes) << c.what;
    // Taking a reply removes it, so the right id and owner find nothing the second time.
    EXPECT_FALSE(ChannelStore::instance().take(*id, page)) << c.what;
  }
}

TEST(BridgeMessageReplies, APageWithTooManyRepliesWaitingGetsAnErrorInstead) {
  const ChannelOwner page{"replies-full", "http://127.0.0.1:8000"};
  const ChannelOwner other{"replies-other", "http://127.0.0.1:8000"};
  // 9000 bytes is above the 8192 bound, so each of these replies has to go through the store;
  // smaller ones would travel inline and never fill it.
  const std::string big = json_object_of_size(9000);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < kMaxWaitingReplies; ++i) {
    const auto id =
        channel_data_id(message_reply_text(InvokeResponse::ok_json_text(big), 1, 2, page), 1);
    ASSERT_TRUE(id) << i;
    ids.push_back(*id);
  }
  // The refusal goes to the error id, 2, although the response was a success, so the caller still
  // hears back.
  EXPECT_EQ(message_reply_text(InvokeResponse::ok_json_text(big), 1, 2, page),
            "2 json \"more than 256 replies waiting to be fetched\"");
  // Another web view is not held back, and a fetch makes room again.
  const auto others =
      channel_data_id(message_reply_text(InvokeResponse::ok_json_text(big), 1, 2, other), 1);
  ASSERT_TRUE(others);
  EXPECT_TRUE(ChannelStore::instance().take(*others, other));
  EXPECT_TRUE(ChannelStore::instance().take(ids.back(), page));
  const auto again =
      channel_data_id(message_reply_text(InvokeResponse::ok_json_text(big), 1, 2, page), 1);
  ASSERT_TRUE(again);
  // The id just taken is spent, so its place goes to the new one; the loop below then empties the
  // view's entries in the shared store.
  ids.back() = *again;
  for (const auto id : ids) EXPECT_TRUE(ChannelStore::instance().take(id, page));
}

TEST(BridgeMessageReplies, ChannelIsNotForTheFetchCommandNorForBlockedPages) {
  InvokeRequest request;
  request.command = "plugin:window|hide";
  EXPECT_TRUE(channel_allowed(request));
  request.custom_protocol_blocked = true;
  EXPECT_FALSE(channel_allowed(request));
  request.custom_protocol_blocked = false;
  // The reply to a fetch has to come back inline, since leaving it in the store would take another
  // fetch to get it.
  request.command = "plugin:__SHELL_CHANNEL__|fetch";
  EXPECT_FALSE(channel_allowed(request));
}

// The function gets no callback or error id, so the word "console" stands where other replies
// carry the id.
TEST(BridgeMessageReplies, UnreadableMessagesGoToTheConsole) {
  EXPECT_EQ(unreadable_message_text("expected value at line 1 column 1"),
            "console \"expected value at line 1 column 1\"");
}

}  // namespace
}  // namespace bc
