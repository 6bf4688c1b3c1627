/*
 * Checks the way of a call from the custom scheme into the program and of its answer back. A
 * request is first sorted into a direct response, a failure without a response, or an
 * InvokeRequest; only the last is then given its body, which can still turn it into an error
 * response. The command name is split and weighed against origin and grant separately, and a
 * finished call is turned into a response whose header, not its status, tells success from error.
 * Small helpers look up headers and bodies so the cases can be written as tables.
 */
#include <gtest/gtest.h>

#include "bridge/command_route.hpp"
#include "bridge/constant_time.hpp"
#include "bridge/page_headers.hpp"
#include "bridge/scheme_router.hpp"

namespace bc {
namespace {

TEST(BridgeCommandRoute, SplitsPluginCommands) {
  struct Case {
    std::string full;
    std::string plugin;
    std::string command;
  };
  // Only the first bar after the prefix separates plugin from command, so "a|b|c" gives "a" and
  // "b|c". A missing bar or an empty plugin name still counts as a plugin command; leaving those
  // forms to later steps is part of the contract.
  for (const auto& c : std::vector<Case>{{"plugin:window|minimize", "window", "minimize"},
                                         {"plugin:window", "window", ""},
                                         {"plugin:a|b|c", "a", "b|c"},
                                         {"plugin:|x", "", "x"}}) {
    auto split = split_command(c.full);
    ASSERT_TRUE(std::holds_alternative<PluginCommand>(split)) << c.full;
    EXPECT_EQ(std::get<PluginCommand>(split).plugin, c.plugin) << c.full;
    EXPECT_EQ(std::get<PluginCommand>(split).command, c.command) << c.full;
  }
  // The prefix is matched with its case, so a capital P makes this no plugin command.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(split_command("Plugin:window|close")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(split_command("greet")));
}

TEST(BridgeCommandRoute, AppliesTheAccessDecision) {
  struct Case {
    std::string command;
    bool local;
    bool granted;
    std::string rejection;  // empty: handed to the plugin
  };
  // For plugin commands the grant decides, whether the page is local or remote. The channel fetch
  // passes without a grant, but only in its exact spelling. A name without the prefix ends in "not
  // found" for a local page or a granted remote one, while a remote page without a grant gets the
  // access refusal instead.
  const std::vector<Case> cases = {
      {"plugin:window|close", true, true, ""},
      {"plugin:window|close", false, true, ""},
      {"plugin:window|maximize", true, false, "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:window|maximize", false, false, "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:__SHELL_CHANNEL__|fetch", false, false, ""},
      {"plugin:__SHELL_CHANNEL__|Fetch", false, false,
       "Command plugin:__SHELL_CHANNEL__|Fetch not allowed by ACL"},
      {"greet", true, false, "Command greet not found"},
      {"greet", false, false, "Command greet not allowed by ACL"},
      {"greet", false, true, "Command greet not found"},
  };
  for (const auto& c : cases) {
    auto route = route_command(c.command, c.local, c.granted);
    const std::string what = c.command + (c.local ? " local" : " remote");
    if (c.rejection.empty()) {
      EXPECT_TRUE(std::holds_alternative<PluginCommand>(route)) << what;
    } else {
      ASSERT_TRUE(std::holds_alternative<Rejection>(route)) << what;
      EXPECT_EQ(std::get<Rejection>(route).message, c.rejection) << what;
    }
  }
}

TEST(BridgeConstantTime, ComparesWholeKeys) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  // Length is part of the comparison: a key that is merely the beginning of the other does not
  // match.
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_FALSE(constant_time_equal("", "a"));
}

std::string header(const SchemeResponse& response, const std::string& name) {
  for (const auto& [n, v] : response.headers) {
    if (n == name) return v;
  }
  // A marker rather than an empty string, so that a header that is missing cannot pass for one
  // with an empty value.
  return "<absent>";
}

std::string body_text(const SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

SchemeRequest post_request() {
  SchemeRequest request;
  // The escapes %3A and %7C stand for ":" and "|", so the path reads as plugin:window|hide. Each
  // test changes one thing in a copy of this valid request, so the result can be put down to that
  // change.
  request.url = "ipc://localhost/plugin%3Awindow%7Chide";
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"},
                     {"Shell-Invoke-Key", "k"},
                     {"Origin", "https://www.example.com"},
                     {"Shell-Callback", "1"},
                     {"Shell-Error", "2"}};
  request.has_webview = true;
  return request;
}

TEST(BridgeSchemeRouter, AnswersWhatIsNotACall) {
  struct Case {
    const char* what;
    SchemeRequest request;
    unsigned status;
    std::string body;
  };
  auto options = post_request();
  options.method = "OPTIONS";
  auto get = post_request();
  get.method = "GET";
  auto lost = post_request();
  lost.has_webview = false;
  auto bad = post_request();
  // Relies on the order of the headers in post_request; a header added before this one there would
  // remove the wrong entry.
  bad.headers.erase(bad.headers.begin() + 2);  // Origin
  for (const auto& c : std::vector<Case>{
           {"options", options, 200, ""},
           {"get", get, 405, "only POST and OPTIONS are allowed"},
           {"no web view", lost, 500, "failed to acquire webview reference"},
           {"bad request", bad, 500, "missing Origin header"},
       }) {
    auto route = route_ipc_request(c.request);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(route)) << c.what;
    const auto& response = std::get<SchemeResponse>(route);
    EXPECT_EQ(response.status, c.status) << c.what;
    EXPECT_EQ(body_text(response), c.body) << c.what;
    // Refusals carry the cross-origin headers too, since without them a page's script could not
    // read the status or the text.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << c.what;
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response") << c.what;
    if (c.status == 200) {
      EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "*");
      EXPECT_EQ(content_type_of(response), "");
    } else {
      EXPECT_EQ(content_type_of(response), "text/plain") << c.what;
    }
  }

  auto good = route_ipc_request(post_request());
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(good));
  EXPECT_EQ(std::get<InvokeRequest>(good).command, "plugin:window|hide");
  // A body that does not read is answered like a malformed header.
  const std::string unread = "{\"a\": ";
  auto bad_body = with_body(std::get<InvokeRequest>(good), Bytes(unread.begin(), unread.end()));
  ASSERT_TRUE(std::holds_alternative<SchemeResponse>(bad_body));
  const auto& refused = std::get<SchemeResponse>(bad_body);
  EXPECT_EQ(refused.status, 500u);
  // Compared with the parser's own message, so the test holds whatever its wording, as long as the
  // router passes it on unchanged.
  EXPECT_EQ(body_text(refused), parse_json(unread).error());
  EXPECT_EQ(content_type_of(refused), "text/plain");
  EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "*");
  auto read = with_body(std::get<InvokeRequest>(good), Bytes{'[', ']'});
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(read));
  EXPECT_EQ(std::get<Json>(std::get<InvokeRequest>(read).body), Json::array());
  auto unparsable = post_request();
  unparsable.url = "no url";
  // A URL that cannot be read yields neither a call nor a response but the third alternative,
  // which carries only a message.
  auto failed = route_ipc_request(unparsable);
  ASSERT_TRUE(std::holds_alternative<SchemeFailure>(failed));
  EXPECT_EQ(std::get<SchemeFailure>(failed).message,
            "Internal server error: could not create request.");
}

TEST(BridgeSchemeRouter, CallAnswersAreStatus200WithTheOutcomeInAHeader) {
  struct Case {
    InvokeResponse invoke;
    std::string outcome;
    std::string type;
    std::string body;
  };
  // A command that fails is still answered with 200, and its message is sent as a JSON string,
  // quotes included. Raw bytes go out unencoded.
  for (const auto& c : std::vector<Case>{
           {InvokeResponse::ok(Json{{"a", 1}}), "ok", "application/json", R"({"a":1})"},
           {InvokeResponse::ok_bytes({'h', 'i'}), "ok", "application/octet-stream", "hi"},
           {InvokeResponse::error_text("Command x not allowed by ACL"), "error", "application/json",
            R"("Command x not allowed by ACL")"},
       }) {
    const auto response = custom_protocol_response(c.invoke);
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(header(response, "Shell-Response"), c.outcome);
    EXPECT_EQ(content_type_of(response), c.type);
    EXPECT_EQ(body_text(response), c.body);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response");
  }
}

TEST(BridgeSchemeRouter, KeepsOnlyWellFormedHeaders) {
  // Tabs and bytes from 0x80 up are allowed in a value, while a line break and 0x7f are not. A
  // name must not be empty or hold a space.
  EXPECT_TRUE(is_acceptable_header("Shell-Callback", "1\t2"));
  EXPECT_TRUE(is_acceptable_header("X", "caf\xc3\xa9"));
  EXPECT_FALSE(is_acceptable_header("", "v"));
  EXPECT_FALSE(is_acceptable_header("Bad Name", "v"));
  EXPECT_FALSE(is_acceptable_header("X", "a\nb"));
  EXPECT_FALSE(is_acceptable_header("X", "a\x7f"));
}

TEST(BridgeSchemeRouter, ShellSchemeServesItsOwnFilesAndAnErrorForAnyOtherPath) {
  // The second argument comes back as the allowed origin, unlike the "*" of the call responses,
  // and it does so on an error as well.
  const auto response = shell_scheme_response("/index.html", "https://www.example.com");
  EXPECT_EQ(response.status, 500u);
  EXPECT_EQ(content_type_of(response), "text/plain");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "https://www.example.com");
  EXPECT_EQ(body_text(response), "asset not found: /index.html");

  const auto script = shell_scheme_response("/offline_script.js", "https://www.example.com");
  EXPECT_EQ(script.status, 200u);
  EXPECT_EQ(content_type_of(script), "text/javascript; charset=utf-8");
  EXPECT_EQ(header(script, "X-Content-Type-Options"), "nosniff");
  EXPECT_NE(body_text(script).find("location.replace"), std::string::npos);
  EXPECT_EQ(content_type_of(shell_scheme_response("/offline_style.css", "x")),
            "text/css; charset=utf-8");
  // The document is loaded in place of a failed page, never fetched by its own address.
  EXPECT_EQ(shell_scheme_response("/offline", "x").status, 500u);
  // Paths are matched whole, so a trailing slash already makes this another, unknown file.
  EXPECT_EQ(shell_scheme_response("/offline_script.js/", "x").status, 500u);
}

}  // namespace
}  // namespace bc
