#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/channel_plugin.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/request_limits.hpp"

namespace bc {
namespace {

const ChannelOwner kPage{"main", "http://127.0.0.1:8000"};

class BridgeChannelPlugin : public ::testing::Test {
 protected:
  // Runs "fetch" with the given headers and returns what the page would get.
  std::optional<InvokeResponse> fetch(Headers headers, const std::string& command = "fetch",
                                      const ChannelOwner& caller = kPage) {
    std::optional<InvokeResponse> answer;
    Invocation call;
    call.plugin = "__SHELL_CHANNEL__";
    call.command = command;
    call.webview_label = caller.webview_label;
    call.origin = caller.origin;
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
  const auto id = *ChannelStore::instance().put(InvokeResponse::ok_bytes({4, 5}), kPage);
  // Only the page that made the call gets it: not another origin, not another web view, and
  // their attempts leave it in place.
  for (const ChannelOwner& stranger :
       {ChannelOwner{"main", "http://localhost:8000"}, ChannelOwner{"other", kPage.origin}}) {
    auto refused = fetch({{"Shell-Channel-Id", std::to_string(id)}}, "fetch", stranger);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->json, "\"data not found\"");
  }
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

TEST_F(BridgeChannelPlugin, IdsDoNotFollowEachOther) {
  // Ids come from the random source: a page that saw one cannot name the next.
  auto& store = ChannelStore::instance();
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(*store.put(InvokeResponse::ok(i), kPage));
  int consecutive = 0;
  for (std::size_t i = 1; i < ids.size(); ++i) consecutive += ids[i] == ids[i - 1] + 1 ? 1 : 0;
  EXPECT_EQ(consecutive, 0);
  for (std::uint32_t id : ids) EXPECT_TRUE(store.take(id, kPage));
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

// Replies of a document that has gone go when the next document of the view commits, or when
// the view goes, so the view's store never fills for good.
TEST(BridgeChannelStore, WhatAGoneDocumentLeftIsLetGo) {
  auto& store = ChannelStore::instance();
  const ChannelOwner first{"store-test", "http://127.0.0.1:8000", 1};
  const ChannelOwner second{"store-test", "http://127.0.0.1:8000", 2};
  store.begin_document("store-test", 1);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < kMaxWaitingReplies; ++i) {
    ids.push_back(*store.put(InvokeResponse::ok_json_text("[1]"), first));
  }
  EXPECT_FALSE(store.put(InvokeResponse::ok_json_text("[1]"), first)) << "the view is full";
  store.begin_document("store-test", 2);
  EXPECT_EQ(store.waiting("store-test"), 0u);
  // Same view, same origin: the new document does not get the old one's replies.
  EXPECT_FALSE(store.take(ids.front(), second));
  // A reply for the old document that comes late is not kept.
  const auto late = store.put(InvokeResponse::ok_json_text("[2]"), first);
  ASSERT_TRUE(late);
  EXPECT_EQ(store.waiting("store-test"), 0u);
  EXPECT_FALSE(store.take(*late, first));
  // The new document's own are kept and handed out.
  const auto own = store.put(InvokeResponse::ok_json_text("[3]"), second);
  ASSERT_TRUE(own);
  EXPECT_EQ(store.waiting("store-test"), 1u);
  EXPECT_EQ(store.take(*own, second)->json, "[3]");
  // Another view is not touched; a view that goes takes its entries with it.
  const ChannelOwner other{"store-other", "http://127.0.0.1:8000", 2};
  const auto kept = store.put(InvokeResponse::ok_json_text("[4]"), other);
  const auto gone = store.put(InvokeResponse::ok_json_text("[5]"), second);
  store.forget_webview("store-test");
  EXPECT_EQ(store.waiting("store-test"), 0u);
  EXPECT_FALSE(store.take(*gone, second));
  EXPECT_EQ(store.waiting("store-other"), 1u);
  EXPECT_EQ(store.take(*kept, other)->json, "[4]");
}

}  // namespace
}  // namespace bc
