/*
 * Covers what a command sees of its call and how it answers. Arguments are looked up by name in a
 * JSON object body, and the readers return a Result that holds the value or an error text naming
 * the argument and the command. Answers go through a Responder, whose copies share one callback
 * that runs once at most. Header names are compared without regard to case.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/invoke.hpp"

namespace bc {
namespace {

Invocation call_with(InvokeBody body) {
  Invocation call;
  call.plugin = "window";
  call.command = "close";
  call.body = std::move(body);
  return call;
}

TEST(BridgeInvocation, ReadsOptionalArguments) {
  // For an optional argument, null and an absent key both read as nullopt. 4294967295 is 2^32 - 1,
  // the largest u32.
  const auto call = call_with(Json{{"label", "main"}, {"none", nullptr}, {"size", 4294967295u}});
  EXPECT_EQ(call.optional_string("label").value(), std::optional<std::string>("main"));
  EXPECT_EQ(call.optional_string("none").value(), std::nullopt);
  EXPECT_EQ(call.optional_string("absent").value(), std::nullopt);
  EXPECT_EQ(call.optional_u32("size").value(), std::optional<std::uint32_t>(4294967295u));
  EXPECT_EQ(call.required_string("label").value(), "main");
}

TEST(BridgeInvocation, ExplainsArgumentsOfTheWrongType) {
  const auto call = call_with(Json{{"label", 1}, {"big", 4294967296u}, {"neg", -1}, {"f", 1.5}});
  EXPECT_EQ(call.optional_string("label").error(),
            "invalid args `label` for command `close`: " + json_type_mismatch(Json(1), "a string"));
  EXPECT_EQ(call.required_string("label").error(), call.optional_string("label").error());
  // 4294967296 and -1 are integers outside the u32 range, so the message quotes the value; 1.5 is
  // not an integer and gets the type mismatch text instead.
  EXPECT_EQ(call.optional_u32("big").error(),
            "invalid args `big` for command `close`: invalid value: integer `4294967296`, "
            "expected u32");
  EXPECT_EQ(call.optional_u32("neg").error(),
            "invalid args `neg` for command `close`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(call.optional_u32("f").error(),
            "invalid args `f` for command `close`: " + json_type_mismatch(Json(1.5), "u32"));
  // A required argument that is null has the wrong type, which is a different error from a key
  // that is not there at all.
  EXPECT_EQ(
      call_with(Json{{"label", nullptr}}).required_string("label").error(),
      "invalid args `label` for command `close`: " + json_type_mismatch(Json(nullptr), "a string"));
}

TEST(BridgeInvocation, BodiesWithoutNamedArgumentsHaveNoArguments) {
  // The raw bytes spell an empty JSON object, but a bytes body is not parsed to look for
  // arguments.
  for (const InvokeBody& body :
       {InvokeBody(Bytes{'{', '}'}), InvokeBody(Json::array({1})), InvokeBody(Json("label"))}) {
    const auto call = call_with(body);
    EXPECT_EQ(call.optional_string("label").value(), std::nullopt);
    EXPECT_EQ(call.required_string("label").error(), "command close missing required key label");
  }
}

TEST(BridgeResponder, AnswersOnceWhicheverThreadCallsFirst) {
  std::atomic<int> answers{0};
  Responder responder([&](InvokeResponse) { ++answers; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([copy = responder] { copy.ok(Json(true)); });
  }
  for (auto& thread : threads) thread.join();
  // All threads have been joined, so the one answer has already been given through a copy and this
  // call on the original must do nothing.
  responder.fail("late");
  EXPECT_EQ(answers.load(), 1);
}

TEST(BridgeResponder, CarriesResultsAndErrorsAsJson) {
  std::vector<InvokeResponse> seen;
  Responder([&](InvokeResponse r) { seen.push_back(r); }).from(Result<Json>(Json{{"a", 1}}));
  Responder([&](InvokeResponse r) { seen.push_back(r); }).from(Result<Json>(Error{"it \"broke\""}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, InvokeResponse::Kind::kOkJson);
  EXPECT_EQ(seen[0].json, R"({"a":1})");
  EXPECT_EQ(seen[1].kind, InvokeResponse::Kind::kError);
  EXPECT_EQ(seen[1].json, R"("it \"broke\"")");
}

TEST(BridgeHeaders, NamesCompareWithoutCase) {
  Headers headers{{"Content-Type", "a"}};
  // emplace keeps the entry already there, so the first value stays under either spelling.
  headers.emplace("content-type", "b");
  EXPECT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers.at("CONTENT-TYPE"), "a");
  EXPECT_EQ(headers.count("Content-Length"), 0u);
}

}  // namespace
}  // namespace bc
