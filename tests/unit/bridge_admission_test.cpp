// The admission of both transports over one table of calls, each given as the scheme adapter
// and as the message adapter would hand it over: the decision must be the same row by row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/access_control.hpp"
#include "bridge/admission.hpp"
#include "bridge/bridge_host.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/page_headers.hpp"
#include "bridge/request_limits.hpp"
#include "config/config_record.hpp"
#include "config/grants.hpp"

namespace bc {
namespace {

// Puts the same calls through admit_scheme_request and admit_script_message and checks that both
// decide alike. A Call is laid out either as a scheme request with headers and a body reader or as
// a posted message with a JSON head and a payload, and outcome turns the resulting Decision into
// JSON that can be compared. Each transport has its own CallBudget, charged for as long as an
// admitted Decision lives, so tests that fill a budget must hold on to their decisions. The last
// test goes on to dispatch, with a host that records which commands get past the grants.
constexpr const char* kKey = "k3y-of-twenty-chars!";
constexpr const char* kOrigin = "http://127.0.0.1:8000";

// One call as the bridge's world sends it on each path. `message_headers` is what the head
// carries; the scheme gets `headers` as the engine hands them over.
struct Call {
  // The defaults make a call that is admitted, so a test changes just the field it is about.
  std::string command = "plugin:probe|echo";
  std::string content_type = "application/json";
  bool binary = false;
  std::string body = "{}";
  HeaderList headers;
  // Has to describe the same headers as the list above, or the two paths are given different
  // calls. An array of name and value pairs by default; some tests put an object here instead.
  Json message_headers = Json::array();
  std::string key = kKey;
  std::string origin = kOrigin;
};

Call with_headers(HeaderList headers) {
  Call call;
  // Copies the pairs before the next line moves the list away; in the other order the message
  // would carry no headers.
  for (const auto& [name, value] : headers) call.message_headers.push_back({name, value});
  call.headers = std::move(headers);
  return call;
}

Call with_body(std::string content_type, std::string body, bool binary = false) {
  Call call;
  call.content_type = std::move(content_type);
  call.body = std::move(body);
  call.binary = binary;
  return call;
}

// Keeps the characters a URL leaves unreserved and writes the rest as %XX, so "plugin:probe|echo"
// becomes "plugin%3Aprobe%7Cecho". The unsigned char matters: a negative value would be invalid
// for isalnum and would index outside the hex digits.
std::string percent_encoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Bytes as the char codes the bridge's world posts them in, as UTF-8.
std::string char_codes(const std::string& bytes) {
  std::string out;
  for (const unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Two bytes are enough because a code never exceeds 0xFF. For 0xFF the first is 0xC0 | 3 =
      // 0xC3 and the second 0x80 | 0x3F = 0xBF.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// What a decision comes to, as far as the page or the command can tell.
Json outcome(const Decision& decision) {
  if (std::holds_alternative<Refuse>(decision)) return "refused";
  if (const auto* rejection = std::get_if<Reject>(&decision)) return {{"reject", rejection->text}};
  if (const auto* answer = std::get_if<Answer>(&decision)) {
    const auto& body = answer->response.body;
    // An answer's text goes under the same key as a Reject's, so the two transports can be
    // compared by text; the status stays in a field of its own that a test can check and remove.
    return {{"reject", std::string(body.begin(), body.end())}, {"status", answer->response.status}};
  }
  if (const auto* failure = std::get_if<Fail>(&decision)) return {{"fail", failure->text}};
  const auto& admitted = std::get<Admit>(decision);
  Json headers = Json::object();
  for (const auto& [name, value] : admitted.request.headers) {
    // Headers that serve the transport itself differ between the paths, so they are dropped before
    // comparing. A name that occurs twice keeps its last value.
    if (!is_transport_header(name)) headers[name] = value;
  }
  Json body;
  // The tag keeps raw bytes 1, 2, 3 apart from the JSON array [1,2,3], which would otherwise look
  // the same here.
  if (const auto* bytes = std::get_if<Bytes>(&admitted.request.body)) {
    body = {{"bytes", *bytes}};
  } else {
    body = {{"json", std::get<Json>(admitted.request.body)}};
  }
  return {{"admit", {{"command", admitted.request.command}, {"body", body}, {"headers", headers}}},
          {"ids", {admitted.request.callback, admitted.request.error}}};
}

// Holds one budget per transport and builds both forms of a call.
class BridgeAdmission : public ::testing::Test {
 protected:
  // Apart from the budget, both paths get the same gate, so a differing decision must come from
  // how the call was read.
  Gate gate(const std::shared_ptr<CallBudget>& budget) {
    return Gate{kKey, kOrigin, budget, "main", 1};
  }

  Decision over_scheme(const Call& call) {
    SchemeRequest request;
    request.url = "ipc://localhost/" + percent_encoded(call.command);
    request.method = "POST";
    request.has_webview = true;
    request.headers = call.headers;
    // These stand for what the bridge and the engine add to the page's own headers. The row with
    // headers exactly at their bound is still admitted, which shows that the 200-byte User-Agent
    // does not count towards it.
    request.headers.insert(request.headers.end(), {{"Content-Type", call.content_type},
                                                   {"Shell-Callback", "1"},
                                                   {"Shell-Error", "2"},
                                                   {"Shell-Invoke-Key", call.key},
                                                   {"Origin", call.origin},
                                                   {"User-Agent", std::string(200, 'u')},
                                                   {"Accept", "*/*"}});
    // Never hands out more than was asked for, so an oversized body can be recognised only if
    // admission asks for more than the bound. It refers to the caller's Call, so it may be used
    // only while over_scheme runs.
    const BodyReader read = [&call](std::size_t at_most) -> std::optional<Bytes> {
      return Bytes(call.body.begin(), call.body.begin() + std::min(at_most, call.body.size()));
    };
    return admit_scheme_request(gate(scheme_budget_), request, read);
  }

  Decision as_message(const Call& call) {
    // The ids 1 and 2 are numbers here and header strings on the scheme path, yet both must come
    // out equal in "ids".
    const Json head = {
        {"cmd", call.command},
        {"callback", 1},
        {"error", 2},
        {"options", {{"headers", call.message_headers}, {"customProtocolIpcBlocked", true}}},
        {"contentType", call.content_type},
        {"binary", call.binary},
        {"__SHELL_INVOKE_KEY__", call.key}};
    // A script message carries text, so binary bodies travel as char codes and other bodies
    // unchanged.
    const std::string payload = call.binary ? char_codes(call.body) : call.body;
    return admit_script_message(gate(message_budget_),
                                PostedMessage{call.origin, head.dump(), payload});
  }

  std::shared_ptr<CallBudget> scheme_budget_ = std::make_shared<CallBudget>();
  std::shared_ptr<CallBudget> message_budget_ = std::make_shared<CallBudget>();
  // Keeps an admitted call alive so that its charge can be read from the budget. Being declared
  // after the budgets, it is destroyed before them.
  Decision held_;
};

// The object is the first level, so depth 3 gives {"a":[[0]]}; depth must be at least 1. At 129
// the bracket that goes too deep is the 128th, after the five characters {"a": and therefore at
// column 133, as the expected error says.
std::string nested(int depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + "0" + std::string(depth - 1, ']') + "}";
}

// The length includes both quotes, so the whole JSON text is exactly this long. It needs at least
// 2 bytes to be a valid string.
std::string json_string_of(std::size_t bytes) {
  std::string text(bytes, 'x');
  text.front() = '"';
  text.back() = '"';
  return text;
}

// Runs 3, 10, 17 and so on; as 7 is odd, 256 positions in a row cover all byte values. Half of
// them need two bytes as char codes, so the message's payload text outgrows the bytes by about
// half, and the row at the bound must still be admitted.
std::string pattern_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 255);
  return bytes;
}

TEST_F(BridgeAdmission, EveryCallIsDecidedAlikeOnBothPaths) {
  struct Row {
    const char* what;
    Call call;
    Json expected;  // null: admitted, compared across paths only
  };
  Call number = with_headers({{"X-Num", "1"}});
  // The scheme sends the text "1" and the message the number 1, so the message path has to turn
  // numbers into text for the two to agree.
  number.message_headers = Json::object({{"X-Num", 1}});
  Call object = with_headers({{"X-Probe", "object"}});
  object.message_headers = Json::object({{"X-Probe", "object"}});
  Call wrong_key;
  wrong_key.key = "not-the-key";
  Call wrong_caller;
  // Same port and, on most machines, the same address, but a different host name, so it is a
  // different origin.
  wrong_caller.origin = "http://localhost:8000";
  const std::string big(70000, 'v');
  // The 5 is the length of the name "X-Big": names count with their values, so this header fills
  // the bound exactly and one more "v" passes it.
  const std::string at_bound(kMaxHeaderBytes - 5, 'v');
  const std::vector<Row> rows = {
      {"JSON", with_body("application/json", R"({"a":1,"b":"two"})"), nullptr},
      {"text", with_body("application/json", R"("hello")"), nullptr},
      {"empty JSON", with_body("application/json", ""), nullptr},
      {"bytes", with_body("application/octet-stream", std::string("\0\1\xff", 3), true), nullptr},
      {"an array's text", with_body("application/octet-stream", "1,2,3"), nullptr},
      {"headers as pairs", with_headers({{"X-Probe", "pairs"}}), nullptr},
      {"headers as an object", object, nullptr},
      {"a number as a header value", number, nullptr},
      {"a 70 KB header", with_headers({{"X-Big", big}}), nullptr},
      {"headers at their bound", with_headers({{"X-Big", at_bound}}), nullptr},
      {"headers past their bound",
       with_headers({{"X-Big", at_bound + "v"}}),
       {{"reject", headers_too_large_text()}}},
      {"JSON at the payload bound", with_body("application/json", json_string_of(kMaxRequestBytes)),
       nullptr},
      {"JSON past the payload bound",
       with_body("application/json", json_string_of(kMaxRequestBytes + 1)),
       {{"reject", payload_too_large_text()}}},
      {"bytes at the payload bound",
       with_body("application/octet-stream", pattern_bytes(kMaxRequestBytes), true), nullptr},
      {"bytes past the payload bound",
       with_body("application/octet-stream", pattern_bytes(kMaxRequestBytes + 1), true),
       {{"reject", payload_too_large_text()}}},
      {"127 levels", with_body("application/json", nested(127)), nullptr},
      {"128 levels", with_body("application/json", nested(128)), nullptr},
      {"129 levels",
       with_body("application/json", nested(129)),
       {{"reject", "nesting deeper than 128 levels at line 1 column 133"}}},
      {"a lone surrogate", with_body("application/json", R"({"s":"a\ud800b"})"), nullptr},
      {"a charset",
       with_body("application/json; charset=utf-8", "{}"),
       {{"reject", "content type application/json; charset=utf-8 is not implemented"}}},
      {"a wrong key", wrong_key, "refused"},
      {"a caller that is not the committed page", wrong_caller, "refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Both decisions are temporaries that end with their statement, so one row's charge is
    // returned before the next row and the budgets never fill up.
    Json scheme = outcome(over_scheme(row.call));
    const Json message = outcome(as_message(row.call));
    // The scheme says "malformed" with a status 500 the page does not see apart from the text.
    if (scheme.contains("status")) {
      EXPECT_EQ(scheme["status"], 500);
      scheme.erase("status");
    }
    EXPECT_EQ(message, scheme);
    // For these rows the comparison above proves agreement, not correctness: both paths could
    // misread a value alike. The checks after the loop therefore spell out some of the values.
    if (row.expected.is_null()) {
      EXPECT_TRUE(scheme.contains("admit")) << scheme;
    } else {
      EXPECT_EQ(scheme, row.expected);
    }
  }
  // The headers are read, not only let through.
  EXPECT_EQ(outcome(as_message(number))["admit"]["headers"], Json({{"X-Num", "1"}}));
  EXPECT_EQ(outcome(as_message(with_body("application/octet-stream", std::string("\0\1\xff", 3),
                                         true)))["admit"]["body"],
            Json({{"bytes", {0, 1, 255}}}));
  // A lone surrogate has no UTF-8 form and arrives as U+FFFD, the bytes EF BF BD. The literal is
  // split because b is a hex digit and would otherwise be read as part of \xBD.
  EXPECT_EQ(outcome(as_message(with_body("application/json",
                                         R"({"s":"a\ud800b"})")))["admit"]["body"]["json"]["s"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(BridgeAdmission, AHeadThePageCouldNotHaveSentIsRejectedThroughItsErrorId) {
  Call call;
  // A space is not allowed in a header name. The scheme path is left out, as a page's fetch would
  // already have thrown on such a name.
  call.message_headers = Json::object({{"bad name", "1"}});
  const Decision decision = as_message(call);
  ASSERT_TRUE(std::holds_alternative<Reject>(decision));
  EXPECT_EQ(std::get<Reject>(decision).text, "TypeError: Invalid header name: 'bad name'");
  EXPECT_EQ(std::get<Reject>(decision).error_id, 2u);
  // The posted form is the error id, the word json and the text as a JSON string.
  EXPECT_EQ(message_rejection(std::get<Reject>(decision)),
            "2 json \"TypeError: Invalid header name: 'bad name'\"");
  // Without readable ids there is nobody to reject: the text goes to the console.
  const Decision unreadable =
      admit_script_message(gate(message_budget_), PostedMessage{kOrigin, "{", std::string("{}")});
  ASSERT_TRUE(std::holds_alternative<Reject>(unreadable));
  EXPECT_FALSE(std::get<Reject>(unreadable).error_id);
  // rfind with position 0 looks at the start alone, so this asks whether the line begins with
  // "console ".
  EXPECT_EQ(message_rejection(std::get<Reject>(unreadable)).rfind("console ", 0), 0u);
}

// A text a page posts by hand carries the whole call; it is judged the same way.
TEST_F(BridgeAdmission, ATextPostedByHandIsJudgedAsACall) {
  // The headers argument is pasted in as raw JSON, so callers can pass an object, null or a list
  // of pairs.
  const auto text = [](const std::string& key, const std::string& headers) {
    return R"({"cmd":"plugin:probe|echo","callback":1,"error":2,"payload":{"a":1},)"
           R"("options":{"headers":)" +
           headers + R"(},"__SHELL_INVOKE_KEY__":")" + key + "\"}";
  };
  const auto posted = [&](std::string message) {
    // An absent payload tells admission that the message itself holds the whole call, its payload
    // included.
    return outcome(admit_script_message(gate(message_budget_),
                                        PostedMessage{kOrigin, std::move(message), std::nullopt}));
  };
  EXPECT_EQ(posted(text(kKey, R"({"X-Num":1})")), Json({{"admit",
                                                         {{"command", "plugin:probe|echo"},
                                                          {"body", {{"json", {{"a", 1}}}}},
                                                          {"headers", {{"X-Num", "1"}}}}},
                                                        {"ids", {1, 2}}}));
  EXPECT_EQ(posted(text("wrong", "null")), "refused");
  // Text that does not parse yields no key to judge, so the outcome is a rejection with the
  // parser's own error, not a refusal.
  EXPECT_EQ(posted("{"), Json({{"reject", parse_json("{").error()}}));
  // The value alone fills the bound, so the five bytes of the name push it over.
  EXPECT_EQ(posted(text(kKey, R"([["X-Big",")" + std::string(kMaxHeaderBytes, 'v') + "\"]]")),
            Json({{"reject", headers_too_large_text()}}));
  // Its size counts against the budget of the path.
  held_ = admit_script_message(gate(message_budget_),
                               PostedMessage{kOrigin, text(kKey, "null"), std::nullopt});
  // The calls above were temporaries and have given back their charge, so what remains is the held
  // one: the full length of its text, not just of its payload.
  EXPECT_EQ(message_budget_->bytes(), text(kKey, "null").size());
}

TEST_F(BridgeAdmission, BytesAreCharCodesOrTheCallIsRejected) {
  Call call = with_body("application/octet-stream", "", true);
  const Json head = {{"cmd", call.command}, {"callback", 1},
                     {"error", 2},          {"contentType", call.content_type},
                     {"binary", true},      {"__SHELL_INVOKE_KEY__", kKey}};
  const auto decided = [&](std::string payload) {
    return outcome(admit_script_message(gate(message_budget_),
                                        PostedMessage{kOrigin, head.dump(), std::move(payload)}));
  };
  // C3 BF is U+00FF, the highest code that still stands for a byte, so the result is 97 and 255.
  EXPECT_EQ(decided("a\xC3\xBF")["admit"]["body"], Json({{"bytes", {97, 255}}}));
  // These three bytes are the single character U+20AC. It does not fit in a byte and is rejected,
  // not cut down to its low bits.
  EXPECT_EQ(decided("\xE2\x82\xAC"),
            Json({{"reject", "binary payload holds a character past U+00FF"}}));
}

TEST_F(BridgeAdmission, EachPathHasABudgetOfItsOwnAndRejectsPastItAlike) {
  std::vector<Decision> held;
  for (std::size_t i = 0; i < kMaxCallsInFlight; ++i) {
    // Storing the decision keeps its call in flight; as a temporary it would free its place at
    // once and the limit would never be reached.
    held.push_back(over_scheme(Call{}));
    ASSERT_TRUE(std::holds_alternative<Admit>(held.back())) << i;
  }
  // Bodies of two bytes do not come near the byte limit, so it is the number of calls that stops
  // this one.
  EXPECT_EQ(outcome(over_scheme(Call{})), Json({{"reject", too_many_calls_text()}}));
  // The other path is not touched by the first one's calls.
  Call large = with_body("application/json", json_string_of(kMaxRequestBytes));
  // Sixteen payloads of the largest size use up the byte budget exactly, which is why the
  // seventeenth is rejected for its bytes.
  for (int i = 0; i < 16; ++i) {
    held.push_back(as_message(large));
    ASSERT_TRUE(std::holds_alternative<Admit>(held.back())) << i;
  }
  EXPECT_EQ(outcome(as_message(large)), Json({{"reject", too_many_bytes_text()}}));
  // Headers count with the payload: with 1 MiB free, a payload 10 bytes short of it takes a
  // header of 10 bytes and no more.
  held.pop_back();
  // Name and value are 5 bytes each. With a body of kMaxRequestBytes - 10 the call needs exactly
  // what the dropped decision freed, and the longer value below needs one byte more.
  Call within = with_headers({{"X-Ten", "12345"}});
  within.body = json_string_of(kMaxRequestBytes - 10);
  Call past = within;
  past.headers = {{"X-Ten", "123456"}};
  past.message_headers = Json::array({{"X-Ten", "123456"}});
  EXPECT_EQ(outcome(as_message(past)), Json({{"reject", too_many_bytes_text()}}));
  // Fits only if the rejected call just before it left no charge behind.
  held.push_back(as_message(within));
  EXPECT_TRUE(std::holds_alternative<Admit>(held.back()));
  // Destroying the decisions returns what they took, so both budgets must be back at zero.
  held.clear();
  EXPECT_EQ(scheme_budget_->calls(), 0u);
  EXPECT_EQ(message_budget_->bytes(), 0u);
}

TEST_F(BridgeAdmission, ARequestTheRouterAnswersRunsNoCall) {
  SchemeRequest options;
  options.url = "ipc://localhost/x";
  options.method = "OPTIONS";
  // Fails the test if it is called at all, which proves that a decision was reached without
  // touching the body.
  const BodyReader unread = [](std::size_t) -> std::optional<Bytes> {
    ADD_FAILURE() << "the body was read";
    return std::nullopt;
  };
  // The request has neither a key nor ids, so the preflight has to be answered before those are
  // looked for.
  EXPECT_EQ(
      std::get<Answer>(admit_scheme_request(gate(scheme_budget_), options, unread)).response.status,
      200u);
  SchemeRequest get = options;
  get.method = "GET";
  EXPECT_EQ(outcome(admit_scheme_request(gate(scheme_budget_), get, unread)),
            Json({{"reject", "only POST and OPTIONS are allowed"}, {"status", 405}}));
  // Nothing of a wrong key's request is read, its body included.
  Call stranger;
  stranger.key = "wrong";
  SchemeRequest post = get;
  post.method = "POST";
  post.has_webview = true;
  post.headers = {{"Content-Type", "application/json"},
                  {"Shell-Callback", "1"},
                  {"Shell-Error", "2"},
                  {"Shell-Invoke-Key", "wrong"},
                  {"Origin", kOrigin}};
  // Uses the failing reader again: the key must be judged before the body is read.
  EXPECT_TRUE(
      std::holds_alternative<Refuse>(admit_scheme_request(gate(scheme_budget_), post, unread)));
  // An unreadable body fails the engine's request.
  post.headers[3].second = kKey;
  // No value means the read failed, unlike an empty Bytes, which would be a body of length zero.
  const BodyReader broken = [](std::size_t) -> std::optional<Bytes> { return std::nullopt; };
  EXPECT_EQ(outcome(admit_scheme_request(gate(scheme_budget_), post, broken)),
            Json({{"fail", "Could not read the request body."}}));
}

// The application as dispatch sees it: the grants of this build and one plugin that takes
// every call.
class FakeHost : public BridgeHost {
 public:
  FakeHost() {
    config_.start_url = "http://127.0.0.1:8000/";
    config_.grants = grants_of_this_build("plovex.ai");
    // Compiles the same grants that config() reports, so the table and the shell_page list come
    // from one source.
    access_ = std::move(AccessControl::compile(config_.grants)).value();
  }
  const ConfigRecord& config() const override { return config_; }
  const std::string& invoke_key() const override { return key_; }
  const AccessControl& access() const override { return *access_; }
  // Records the command before answering, so ran shows what reached the host. The answer true is
  // what the test sees as the JSON text "true".
  std::optional<bool> run_command(const std::string& plugin, Invocation& call) override {
    ran.push_back(plugin + "|" + call.command);
    call.responder.ok(true);
    return true;
  }
  std::vector<std::string> ran;

 private:
  ConfigRecord config_;
  std::string key_ = kKey;
  std::unique_ptr<AccessControl> access_;
};

TEST(BridgeDispatch, TheShellsOwnPageRunsOnlyTheCommandsTheGrantDataGivesIt) {
  FakeHost host;
  const auto call = [&](const std::string& command) {
    InvokeRequest request;
    request.command = command;
    request.origin_url = "shell://localhost/offline.html";
    std::string answer;
    // The answer is captured by reference and read as soon as dispatch returns, which works
    // because this host responds inside run_command. A host that answered later would write to a
    // variable that is gone.
    dispatch_invoke(host, request, "main", "main",
                    Responder([&](InvokeResponse response) { answer = response.json; }));
    return answer;
  };
  for (const auto& command : host.config().grants.shell_page) EXPECT_EQ(call(command), "true");
  // Guards the loop above, which would pass without checking anything if the list were empty.
  EXPECT_EQ(host.ran.size(), 5u);
  EXPECT_EQ(call("plugin:window|hide"), "\"Command plugin:window|hide not allowed by ACL\"");
  // The count has not moved, so the refusal came before the host was asked to run anything.
  EXPECT_EQ(host.ran.size(), 5u);
}

}  // namespace
}  // namespace bc
