// The bridge's wire in the real engine: pages on a local server call the shell over the `ipc`
// scheme and over script messages, and see what a page of the service would see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "bridge/script_assembly.hpp"
#include "bridge_probe_plugin.hpp"
#include "desktop.hpp"
#include "js_text.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// Helpers every test page carries. `warnings` collects console warnings; `raw` sends a request
// on the scheme by hand and reports what the page can read of the answer; `postRaw` sends a
// script message by hand with callbacks of its own; `sized(n)` is an object whose JSON text is
// exactly n bytes and holds characters that need escaping; `parses` counts JSON.parse calls;
// `isProbeBytes` checks the probe's byte pattern.
constexpr const char* kHelpers = R"JS(
window.warnings = [];
const warn = console.warn;
console.warn = (...args) => { warnings.push(args.map(String).join(' ')); warn.apply(console, args); };
window.parses = 0;
const parse = JSON.parse;
JSON.parse = function (...args) { parses++; return parse.apply(this, args); };
window.raw = (method, cmd, headers, body) =>
  fetch('ipc://localhost/' + encodeURIComponent(cmd), {method, headers, body}).then(
    async (r) => ({status: r.status, type: r.headers.get('Content-Type'),
                   response: r.headers.get('Shell-Response'),
                   body: await r.text()}),
    (e) => ({failed: String(e)}));
window.postRaw = (key, cmd, payload, options) => new Promise((resolve) => {
  const I = window.__SHELL_INTERNALS__;
  const ok = I.transformCallback((value) => resolve({ok: value}), true);
  const err = I.transformCallback((value) => resolve({err: value}), true);
  window.ipc.postMessage(JSON.stringify(
      {cmd, callback: ok, error: err, payload, options, __SHELL_INVOKE_KEY__: key}));
});
window.sized = (n) => {
  const head = "it's a \\ \"quote\" é € \n";
  const size = (v) => new TextEncoder().encode(JSON.stringify(v)).length;
  return {a: head + 'x'.repeat(n - size({a: head}))};
};
window.same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
window.isProbeBytes = (value, n) => {
  const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : value;
  return bytes.length === n && bytes.every((b, i) => b === ((i * 7 + 3) & 255));
};
)JS";

std::string page(const std::string& title) {
  return "<!doctype html><html><head><title>" + title + "</title><script>" + kHelpers +
         "</script></head><body>" + title + "</body></html>";
}

class BridgeTransportTest : public ::testing::Test {
 protected:
  void start(HeaderList page_headers = {}) {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", std::move(page_headers),
                                          page("start")});
    server_.route("/other.html", Response{200, "text/html; charset=utf-8", {}, page("other")});
    app_ = make_probe_app(server_.url("/index.html"));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  Json js(const std::string& script) { return app_->eval_js("main", script); }

  // invoke() as a page calls it, settled into {ok: value} or {err: value}.
  Json invoke(const std::string& command, const std::string& args = "undefined") {
    return js("window.__SHELL_INTERNALS__.invoke(" + js_string(command) + ", " + args +
              ").then(v => ({ok: v}), e => ({err: e}))");
  }

  void navigate(const std::string& url) {
    webkit_web_view_load_uri(app_->webview(), url.c_str());
    ASSERT_TRUE(app_->pump_until([&] {
      const char* uri = webkit_web_view_get_uri(app_->webview());
      return uri && uri == url && !webkit_web_view_is_loading(app_->webview());
    }));
  }

  std::string key() { return app_->app().invoke_key(); }
  std::string key_literal() { return js_string(key()); }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(BridgeTransportTest, InvokeResolvesWithJsonAndBytesAndRejectsRefusedCommands) {
  start();
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
  EXPECT_EQ(invoke("plugin:probe|echo", "{nested: {list: [1, 'two', null]}}"),
            Json::parse(R"({"ok": {"nested": {"list": [1, "two", null]}}})"));
  EXPECT_EQ(js("window.__SHELL_INTERNALS__.invoke('plugin:probe|bytes', {n: 3000})"
               ".then(v => v instanceof ArrayBuffer && isProbeBytes(v, 3000))"),
            true);

  struct Refused {
    const char* command;
    const char* error;
  };
  for (const auto& [command, error] : {
           Refused{"plugin:window|maximize", "Command plugin:window|maximize not allowed by ACL"},
           Refused{"plugin:window|IS_MAXIMIZED",
                   "Command plugin:window|IS_MAXIMIZED not allowed by ACL"},
           Refused{"plugin:Window|is_maximized",
                   "Command plugin:Window|is_maximized not allowed by ACL"},
           Refused{"plugin:probe|Echo", "Command plugin:probe|Echo not allowed by ACL"},
       }) {
    EXPECT_EQ(invoke(command), Json({{"err", error}})) << command;
  }

  // What a refusal looks like on the wire: a successful exchange carrying an error.
  const Json refused =
      js("raw('POST', 'plugin:window|maximize', {'Content-Type': "
         "'application/json', 'Shell-Invoke-Key': " +
         key_literal() + ", 'Shell-Callback': '1', 'Shell-Error': '2'}, '{}')");
  EXPECT_EQ(refused["status"], 200);
  EXPECT_EQ(refused["response"], "error");
  EXPECT_EQ(refused["type"], "application/json");
  EXPECT_EQ(refused["body"], "\"Command plugin:window|maximize not allowed by ACL\"");

  // Every answer came over the scheme.
  EXPECT_EQ(js("warnings"), Json::array());
}

TEST_F(BridgeTransportTest, MalformedSchemeRequestsGetPlainTextAnswers) {
  start();
  const std::string good =
      "'Content-Type': 'application/json', 'Shell-Invoke-Key': " + key_literal() +
      ", 'Shell-Callback': '1', 'Shell-Error': '2'";
  struct Case {
    std::string method;
    std::string headers;
    std::string body;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"OPTIONS", "{}", "undefined", 200, ""},
      {"GET", "{}", "undefined", 405, "only POST and OPTIONS are allowed"},
      {"PUT", "{" + good + "}", "'{}'", 405, "only POST and OPTIONS are allowed"},
      {"POST", "{}", "'{}'", 500, "missing Shell-Invoke-Key header"},
      {"POST", "{'Content-Type': 'application/json', 'Shell-Invoke-Key': " + key_literal() + "}",
       "'{}'", 500, "missing Shell-Callback header"},
      {"POST", "{" + good + ", 'Shell-Callback': '4294967296'}", "'{}'", 500,
       "Shell callback header value must be a numeric string"},
      {"POST", "{" + good + ", 'Content-Type': 'application/json;charset=utf-8'}", "'{}'", 500,
       "content type application/json;charset=utf-8 is not implemented"},
      {"POST", "{" + good + ", 'Content-Type': 'text/csv'}", "'a,b'", 500,
       "content type text/csv is not implemented"},
      // Bodies too large or nested too deep for any real call are malformed like the rest.
      {"POST", "{" + good + ", 'Content-Type': 'application/octet-stream'}",
       "'x'.repeat(1024 * 1024 + 1)", 500, "payload larger than 1048576 bytes"},
      {"POST", "{" + good + "}", "'['.repeat(300000) + ']'.repeat(300000)", 500,
       "nesting deeper than 128 levels at line 1 column 129"},
  };
  for (const auto& c : cases) {
    const Json answer = js("raw(" + js_string(c.method) + ", 'plugin:probe|echo', " + c.headers +
                           ", " + c.body + ")");
    SCOPED_TRACE(c.method + " " + c.headers + " -> " + answer.dump());
    EXPECT_EQ(answer["status"], c.status);
    EXPECT_EQ(answer["body"], c.text);
    // The page reads only the headers the answer exposes to it.
    EXPECT_EQ(answer["type"], c.status == 200 ? Json() : Json("text/plain"));
    EXPECT_EQ(answer["response"], nullptr);
  }
  // A body that is not JSON: the parser's own words, with its position.
  const Json bad = js("raw('POST', 'plugin:probe|echo', {" + good + "}, '{\"a\": ')");
  EXPECT_EQ(bad["status"], 500);
  EXPECT_NE(bad["body"].get<std::string>().find(" at line 1 column "), std::string::npos) << bad;
  // An empty JSON body reaches the command as an empty object.
  const Json empty = js("raw('POST', 'plugin:probe|echo', {" + good + "}, '')");
  EXPECT_EQ(empty["status"], 200);
  EXPECT_EQ(empty["body"], "{}");
}

TEST_F(BridgeTransportTest, CallsFromAnotherOriginAreRefusedOnBothPaths) {
  start();
  LocalServer other_port;
  other_port.route("/other.html", Response{200, "text/html; charset=utf-8", {}, page("other")});
  const std::string start_url = server_.url("/index.html");
  const std::string refusal = "Command plugin:window|is_maximized not allowed by ACL";
  // 127.0.0.1 and localhost are different hosts, so the same server is another origin there.
  for (const std::string& url :
       {"http://localhost:" + std::to_string(server_.port()) + "/other.html",
        other_port.url("/other.html")}) {
    SCOPED_TRACE(url);
    navigate(url);
    EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"err", refusal}}));
    EXPECT_EQ(js("postRaw(" + key_literal() + ", 'plugin:window|is_maximized', {})"),
              Json({{"err", refusal}}));
    navigate(start_url);
    EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
    EXPECT_EQ(js("postRaw(" + key_literal() + ", 'plugin:window|is_maximized', {})"),
              Json({{"ok", false}}));
  }
}

// Standard error of this process goes to a file while the object lives.
class StderrCapture {
 public:
  explicit StderrCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  std::vector<std::string> lines() const {
    std::fflush(stderr);
    std::vector<std::string> lines;
    std::istringstream in(read_file(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST_F(BridgeTransportTest, AWrongInvokeKeyGetsNothingToLearnFromAndOneStderrLineWithoutTheKey) {
  start();
  // Same length as the real key, differing in its last character only.
  std::string wrong = key();
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  const std::string wrong_headers =
      "{'Content-Type': 'application/json', 'Shell-Invoke-Key': " + js_string(wrong) +
      ", 'Shell-Callback': '1', 'Shell-Error': '2'}";
  StderrCapture capture(scratch_dir("bridge") + "/stderr.txt");
  // The second scheme request's body would be answered as malformed if it were read before the
  // key is checked.
  js("(window.settled = {scheme: 'pending', unread: 'pending', message: 'pending'}, "
     "raw('POST', 'plugin:probe|echo', " +
     wrong_headers +
     ", '{}').then(r => settled.scheme = r), "
     "raw('POST', 'plugin:probe|echo', " +
     wrong_headers +
     ", '{\"a\": ').then(r => settled.unread = r), "
     "postRaw(" +
     js_string(wrong) + ", 'plugin:probe|echo', {}).then(r => settled.message = r), 0)");
  // A call as the bridge's own world sends it, its payload apart, whose payload would be answered
  // as unreadable if it were parsed before the key is checked. Only that world can post one.
  app_->eval_js("main",
                "(window.headAnswer = 'pending', window.webkit.messageHandlers.ipc.postMessage("
                "[location.origin, JSON.stringify({cmd: 'plugin:probe|echo', callback: 1, error: "
                "2, __SHELL_INVOKE_KEY__: " +
                    js_string(wrong) + "}), '{\"a\": ']).then(a => headAnswer = typeof a), 0)",
                10s, kBridgeWorldName);
  ASSERT_TRUE(app_->pump_until([&] { return capture.lines().size() >= 4; }));
  app_->pump_for(1500ms);

  // The scheme requests fail as requests to an unreachable place do, so the engine lets go of
  // them at once; the messages get nothing that carries an answer.
  const Json failed = {{"failed", "TypeError: Load failed"}};
  EXPECT_EQ(js("settled"), Json({{"scheme", failed}, {"unread", failed}, {"message", "pending"}}));
  EXPECT_NE(app_->eval_js("main", "headAnswer", 10s, kBridgeWorldName), "string");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 4u) << "one line per request";
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(key()), std::string::npos) << line;
    EXPECT_EQ(line.find(wrong), std::string::npos) << line;
  }
  // The page's bridge itself is unharmed.
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
}

TEST_F(BridgeTransportTest, ABlockedSchemeSwitchesThePageToScriptMessages) {
  // The page's own policy does not bind the bridge's world, so the page cannot cut the scheme
  // off; an engine that blocks it is played by failing every fetch in that world.
  start({{"Content-Security-Policy", "connect-src 'self'"}});
  EXPECT_EQ(invoke("plugin:probe|echo", "{a: 1}"), Json({{"ok", {{"a", 1}}}}));
  EXPECT_EQ(js("warnings"), Json::array());
  app_->eval_js("main", "(window.fetch = () => Promise.reject(new TypeError('blocked')), 0)", 10s,
                kBridgeWorldName);
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
  const Json warnings = js("warnings");
  ASSERT_EQ(warnings.size(), 1u) << warnings;
  EXPECT_EQ(
      warnings[0].get<std::string>().rfind(
          "IPC custom protocol failed, Shell will now use the postMessage interface instead", 0),
      0u)
      << warnings;

  // The page stays on the message path, where replies come inline: bytes as an ArrayBuffer, as
  // the scheme gives them, long
  // JSON as text that the bridge parses with its own JSON.parse (never the page's, which may be
  // replaced), and refusals still reject.
  EXPECT_EQ(js("__SHELL_INTERNALS__.invoke('plugin:probe|bytes', {n: 1500})"
               ".then(v => v instanceof ArrayBuffer && isProbeBytes(v, 1500))"),
            true);
  EXPECT_EQ(js("(parses = 0, __SHELL_INTERNALS__.invoke('plugin:probe|echo', sized(20000))"
               ".then(v => same(v, sized(20000)) && parses === 0))"),
            true);
  EXPECT_EQ(invoke("plugin:window|maximize"),
            Json({{"err", "Command plugin:window|maximize not allowed by ACL"}}));
  EXPECT_EQ(js("warnings.length"), 1);
}

TEST_F(BridgeTransportTest, ABurstOfScriptMessagesIsAnsweredPastACallbackThatThrows) {
  start();
  app_->eval_js("main", "(window.fetch = () => Promise.reject(new TypeError('blocked')), 0)", 10s,
                kBridgeWorldName);
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
  // Forty calls sent at once, with a call in the middle whose page callback throws: the answers
  // made while the shell works through the burst reach the page together, and the throw must not
  // cost the other calls their answers. (The probe answers on worker threads, so the order of
  // the answers is not the order of the calls.)
  const Json order =
      js("(() => { const I = window.__SHELL_INTERNALS__; const order = []; const calls = [];"
         "  for (let i = 0; i < 40; i++) {"
         "    if (i === 20) {"
         "      const ok = I.transformCallback(() => { throw new Error('page callback'); }, true);"
         "      window.ipc.postMessage(JSON.stringify({cmd: 'plugin:probe|echo', callback: ok,"
         "          error: ok, payload: {}, options: {}, __SHELL_INVOKE_KEY__: " +
         key_literal() +
         "}));"
         "    }"
         "    calls.push(I.invoke('plugin:probe|echo', {i}).then((v) => order.push(v.i)));"
         "  }"
         "  return Promise.all(calls).then(() => order.sort((a, b) => a - b)); })()");
  Json expected = Json::array();
  for (int i = 0; i < 40; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

TEST_F(BridgeTransportTest, MessagePathDeliversByTheSizeOfTheReply) {
  start();
  struct Case {
    const char* call;   // arguments of postRaw after the key
    const char* check;  // page expression over the reply `r` that must hold
    bool blocked;       // the sender says the scheme failed it
    int fetched;        // payloads the page took out of the channel store
    int parses;         // calls of the page's own JSON.parse
  };
  const Case cases[] = {
      {"'plugin:probe|echo', sized(8191)", "same(r.ok, sized(8191))", false, 0, 0},
      {"'plugin:probe|echo', sized(8192)", "same(r.ok, sized(8192))", false, 1, 0},
      {"'plugin:probe|echo', sized(20000)", "same(r.ok, sized(20000))", false, 1, 0},
      {"'plugin:probe|echo', true", "r.ok === true", false, 0, 0},
      {"'plugin:probe|echo', sized(10240)", "same(r.ok, sized(10240))", true, 0, 0},
      {"'plugin:probe|echo', sized(10241)", "same(r.ok, sized(10241))", true, 0, 0},
      {"'plugin:probe|bytes', {n: 1023}", "r.ok instanceof ArrayBuffer && isProbeBytes(r.ok, 1023)",
       false, 0, 0},
      {"'plugin:probe|bytes', {n: 1024}", "r.ok instanceof ArrayBuffer && isProbeBytes(r.ok, 1024)",
       false, 1, 0},
      {"'plugin:probe|bytes', {n: 1024}", "r.ok instanceof ArrayBuffer && isProbeBytes(r.ok, 1024)",
       true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.blocked ? " (blocked)" : ""));
    const std::string options =
        std::string("{customProtocolIpcBlocked: ") + (c.blocked ? "true" : "false") + "}";
    const std::uint64_t fetches_before = CountingChannelPlugin::fetches();
    const Json result = js("(parses = 0, postRaw(" + key_literal() + ", " + c.call + ", " +
                           options + ").then(r => ({holds: " + c.check +
                           ", parses, reply: JSON.stringify(r).slice(0, 200)})))");
    EXPECT_EQ(result["holds"], true) << result["reply"];
    EXPECT_EQ(result["parses"], c.parses);
    // A reply sent through the store reaches the page only by its fetch, so the reply holding
    // and the fetches made say how it travelled.
    EXPECT_EQ(static_cast<int>(CountingChannelPlugin::fetches() - fetches_before), c.fetched);
  }
}

TEST_F(BridgeTransportTest, BadScriptMessagesOnlyReportOnTheConsole) {
  start();
  js("(window.errors = [], console.error = (...a) => errors.push(a.map(String).join(' ')), "
     "window.ipc.postMessage('{'), window.ipc.postMessage('{\"cmd\": 5}'), 0)");
  ASSERT_TRUE(app_->pump_until([&] { return js("errors.length") == 2; }));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
}

}  // namespace
}  // namespace bc::test
