#include <gtest/gtest.h>

#include "app/application.hpp"
#include "bridge/channel_plugin.hpp"
#include "bridge/channel_store.hpp"

namespace bc {
namespace {

class BridgeChannelPlugin : public ::testing::Test {
 protected:
  // Runs "fetch" with the given headers and returns what the page would get.
  std::optional<InvokeResponse> fetch(Headers headers, const std::string& command = "fetch") {
    std::optional<InvokeResponse> answer;
    Invocation call;
    call.plugin = "__SHELL_CHANNEL__";
    call.command = command;
    call.headers = std::move(headers);
    call.responder = Responder([&](InvokeResponse response) { answer = std::move(response); });
    handled_ = plugin_.handle(app_, call);
    return answer;
  }

  Application app_{ConfigRecord{}, PackageInfo{}, "key", "", {}};
  ChannelPlugin plugin_;
  bool handled_ = false;
};

TEST_F(BridgeChannelPlugin, HandsOutAStoredPayloadOnce) {
  EXPECT_EQ(plugin_.name(), "__SHELL_CHANNEL__");
  const auto id = ChannelStore::instance().put(InvokeResponse::ok_bytes({4, 5}));
  auto first = fetch({{"shell-channel-id", std::to_string(id)}});
  EXPECT_TRUE(handled_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, InvokeResponse::Kind::kOkBytes);
  EXPECT_EQ(first->bytes, (Bytes{4, 5}));

  auto second = fetch({{"Shell-Channel-Id", std::to_string(id)}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, InvokeResponse::Kind::kError);
  EXPECT_EQ(second->json, "\"data not found\"");
}

TEST_F(BridgeChannelPlugin, RejectsAMissingOrMalformedId) {
  for (const Headers& headers : {Headers{}, Headers{{"Shell-Channel-Id", "x1"}},
                                 Headers{{"Shell-Channel-Id", "4294967296"}}}) {
    auto answer = fetch(headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, InvokeResponse::Kind::kError);
    EXPECT_EQ(answer->json, "\"missing channel id header\"");
  }
}

TEST_F(BridgeChannelPlugin, KnowsOnlyFetch) {
  EXPECT_FALSE(fetch({{"Shell-Channel-Id", "0"}}, "send"));
  EXPECT_FALSE(handled_);
}

}  // namespace
}  // namespace bc
