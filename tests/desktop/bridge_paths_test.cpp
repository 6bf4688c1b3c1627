// The bridge's two paths tried alike in the real engine: one table of calls, each sent from the
// service's page over the scheme and again over script messages, must settle the same way row by
// row; the calls past a bound are also sent around the bridge world's own check, so the shell's
// bound is what answers. Then the shell's budget on each path, counted by what the shell refused,
// a flood of oversized messages, and the channel store across many documents.
#include <gtest/gtest.h>

#include "bridge/channel_store.hpp"
#include "bridge/script_assembly.hpp"
#include "bridge_probe_plugin.hpp"
#include "js_text.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// What every test page carries: `settle` turns a call into {ok: value} or {err: text}, values
// too long to compare whole described by their length and a hash; helpers that make payloads of
// a given size or depth.
constexpr const char* kHelpers = R"JS(
window.fnv = (bytes) => {
  let hash = 0x811c9dc5;
  for (const b of bytes) hash = Math.imul(hash ^ b, 0x01000193) >>> 0;
  return hash;
};
window.describe = (v) => {
  if (v instanceof ArrayBuffer) return {bytes: v.byteLength, fnv: fnv(new Uint8Array(v))};
  const text = JSON.stringify(v);
  if (text === undefined) return null;
  if (text.length > 256) return {json: text.length, fnv: fnv(new TextEncoder().encode(text))};
  return v;
};
window.settle = (p) => p.then((v) => ({ok: describe(v)}), (e) => ({err: String(e)}));
// An object nested `depth` levels deep: the object, then depth - 1 arrays.
window.nest = (depth) => {
  let v = 0;
  for (let i = 1; i < depth; i++) v = [v];
  return {a: v};
};
// A payload whose JSON text is `n` bytes: a string of n - 2 characters.
window.jsonOf = (n) => 'x'.repeat(n - 2);
window.bytesOf = (n) => new Uint8Array(n).map((_, i) => (i * 7 + 3) & 255);
// Headers whose names and values come to `n` bytes.
window.headersOf = (n) => ({'X-Big': 'v'.repeat(n - 5)});
)JS";

std::string page(const std::string& title) {
  return "<!doctype html><html><head><title>" + title + "</title><script>" + kHelpers +
         "</script></head><body>" + title + "</body></html>";
}

// One call as the service's page makes it, and the outcome it must have on both paths: a page
// expression, for values that are long or hashed (describe) as well as short ones.
struct Row {
  const char* what;
  const char* command;
  const char* payload;  // page expression
  const char* options;  // page expression
  const char* expected;
};

const Row kRows[] = {
    {"JSON", "plugin:probe|echo", "{a: 1, b: 'two', c: [null]}", "undefined",
     "{ok: {a: 1, b: 'two', c: [null]}}"},
    {"text", "plugin:probe|echo", "'hello'", "undefined", "{ok: 'hello'}"},
    {"bytes", "plugin:probe|echo", "new Uint8Array([0, 1, 255])", "undefined",
     "{ok: describe(new Uint8Array([0, 1, 255]).buffer)}"},
    {"an array, sent as its text", "plugin:probe|inspect", "[1, 2, 3]", "undefined",
     "{ok: {content_type: 'application/octet-stream', bytes: [49, 44, 50, 44, 51]}}"},
    {"headers as an object", "plugin:probe|header", "{name: 'X-Probe'}",
     "{headers: {'X-Probe': 'object'}}", "{ok: 'object'}"},
    {"headers as a Map", "plugin:probe|header", "{name: 'X-Probe'}",
     "{headers: new Map([['X-Probe', 'map']])}", "{ok: 'map'}"},
    {"headers as pairs", "plugin:probe|header", "{name: 'X-Probe'}",
     "{headers: [['X-Probe', 'pairs']]}", "{ok: 'pairs'}"},
    {"a channel id in a Map", "plugin:__SHELL_CHANNEL__|fetch", "null",
     "{headers: new Map([['Shell-Channel-Id', '5']])}", "{err: 'data not found'}"},
    {"a number as a header value", "plugin:probe|header", "{name: 'X-Num'}",
     "{headers: {'X-Num': 1}}", "{ok: '1'}"},
    {"an invalid header name", "plugin:probe|header", "{name: 'X'}", "{headers: {'bad name': '1'}}",
     "{err: \"TypeError: Invalid header name: 'bad name'\"}"},
    {"a 70 KB header", "plugin:probe|header", "{name: 'X-Big'}", "{headers: headersOf(70000)}",
     "{ok: describe(headersOf(70000)['X-Big'])}"},
    {"headers at their bound", "plugin:probe|header", "{name: 'X-Big'}",
     "{headers: headersOf(131072)}", "{ok: describe(headersOf(131072)['X-Big'])}"},
    {"headers past their bound", "plugin:probe|header", "{name: 'X-Big'}",
     "{headers: headersOf(131073)}", "{err: 'headers larger than 131072 bytes'}"},
    {"JSON at the payload bound", "plugin:probe|echo", "jsonOf(1048576)", "undefined",
     "{ok: describe(jsonOf(1048576))}"},
    {"JSON past the payload bound", "plugin:probe|echo", "jsonOf(1048577)", "undefined",
     "{err: 'payload larger than 1048576 bytes'}"},
    {"bytes at the payload bound", "plugin:probe|echo", "bytesOf(1048576)", "undefined",
     "{ok: describe(bytesOf(1048576).buffer)}"},
    {"bytes past the payload bound", "plugin:probe|echo", "bytesOf(1048577)", "undefined",
     "{err: 'payload larger than 1048576 bytes'}"},
    {"127 levels", "plugin:probe|echo", "nest(127)", "undefined", "{ok: describe(nest(127))}"},
    {"128 levels", "plugin:probe|echo", "nest(128)", "undefined", "{ok: describe(nest(128))}"},
    {"129 levels", "plugin:probe|echo", "nest(129)", "undefined",
     "{err: 'nesting deeper than 128 levels at line 1 column 133'}"},
    {"a lone surrogate", "plugin:probe|echo", "{s: 'a\\uD800b'}", "undefined",
     "{ok: {s: 'a\\uFFFDb'}}"},
    {"a lone surrogate in the command", "plugin:probe|echo\\uD800", "{}", "undefined",
     "{err: 'URIError: String contained an illegal UTF-16 sequence.'}"},
    {"a command not granted", "plugin:window|maximize", "{}", "undefined",
     "{err: 'Command plugin:window|maximize not allowed by ACL'}"},
};

// The rows past a bound, made by hand in the bridge's world with the key, so that they pass no
// check of the bridge world's: page expressions of headers (pairs), content type, binary, body.
struct PastBound {
  const char* what;
  const char* headers;
  const char* content_type;
  bool binary;
  const char* body;  // a text: JSON, or bytes as char codes
  const char* text;  // the shell's rejection
};

const PastBound kPastBounds[] = {
    {"headers", "[['X-Big', 'v'.repeat(131068)]]", "application/json", false, "'{}'",
     "headers larger than 131072 bytes"},
    {"JSON", "[]", "application/json", false, "JSON.stringify('x'.repeat(1048575))",
     "payload larger than 1048576 bytes"},
    {"bytes", "[]", "application/octet-stream", true,
     "Array.from({length: 1048577}, (_, i) => String.fromCharCode(i & 255)).join('')",
     "payload larger than 1048576 bytes"},
    {"depth", "[]", "application/json", false, "JSON.stringify(nestText(129))",
     "nesting deeper than 128 levels at line 1 column 133"},
};

// In the bridge's world: calls made by hand with the key, on each path, settled the same way as
// a page's: {ok: length of the answer} or {err: text}.
std::string by_hand_helpers(const std::string& key) {
  return "(window.key = " + js_string(key) + R"JS(,
  window.nestText = (depth) => {
    let v = 0;
    for (let i = 1; i < depth; i++) v = [v];
    return {a: v};
  },
  window.schemeByHand = async (cmd, headers, type, binary, body) => {
    const sent = binary ? Uint8Array.from(body, (c) => c.charCodeAt(0)) : body;
    const r = await fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST', body: sent,
        headers: [...headers, ['Content-Type', type], ['Shell-Callback', '1'],
                  ['Shell-Error', '2'], ['Shell-Invoke-Key', key]]});
    const text = await r.text();
    if (r.headers.get('Shell-Response') === 'ok') return {ok: text.length};
    return {err: r.headers.get('Content-Type') === 'application/json' ? JSON.parse(text) : text};
  },
  window.messageByHand = async (cmd, headers, type, binary, body) => {
    const head = JSON.stringify({cmd, callback: 1, error: 2,
        options: {headers, customProtocolIpcBlocked: true}, contentType: type, binary,
        __SHELL_INVOKE_KEY__: key});
    const answer =
        await window.webkit.messageHandlers.ipc.postMessage([location.origin, head, body]);
    if (typeof answer !== 'string') return {none: true};
    const [id, kind] = answer.split(' ', 2);
    const data = answer.slice(id.length + kind.length + 2);
    return id === '2' ? {err: JSON.parse(data)} : {ok: data.length};
  }, 0))JS";
}

class BridgePathsTest : public ::testing::Test {
 protected:
  void start() {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, page("service")});
    server_.route("/page.html", Response{200, "text/html; charset=utf-8", {}, page("service")});
    app_ = make_probe_app(server_.url("/index.html"));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  Json js(const std::string& script, Millis timeout = 30s) {
    return app_->eval_js("main", script, timeout);
  }
  Json bridge_js(const std::string& script, Millis timeout = 30s) {
    return app_->eval_js("main", script, timeout, kBridgeWorldName);
  }

  // Plays an engine that blocks the scheme: the page's calls fall back to script messages.
  void block_scheme() {
    bridge_js("(window.fetch = () => Promise.reject(new TypeError('blocked')), 0)");
  }

  Json outcomes() {
    Json all = Json::array();
    for (const auto& row : kRows) {
      // Rows of a mebibyte take a while on one loaded core.
      all.push_back(js("settle((async () => __SHELL_INTERNALS__.invoke('" +
                           std::string(row.command) + "', " + row.payload + ", " + row.options +
                           "))())",
                       90s));
    }
    return all;
  }

  void navigate(const std::string& url) {
    webkit_web_view_load_uri(app_->webview(), url.c_str());
    ASSERT_TRUE(app_->pump_until([&] {
      const char* uri = webkit_web_view_get_uri(app_->webview());
      return uri && uri == url && !webkit_web_view_is_loading(app_->webview());
    }));
  }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(BridgePathsTest, EveryCallSettlesAlikeOnBothPaths) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Json scheme = outcomes();
  block_scheme();
  const Json message = outcomes();
  ASSERT_EQ(scheme.size(), std::size(kRows));
  ASSERT_EQ(message.size(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.what);
    EXPECT_EQ(scheme[i], js(std::string("(") + row.expected + ")"));
    EXPECT_EQ(message[i], scheme[i]);
  }
}

TEST_F(BridgePathsTest, TheShellHoldsEveryBoundOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(start());
  bridge_js(by_hand_helpers(app_->app().invoke_key()));
  for (const auto& row : kPastBounds) {
    SCOPED_TRACE(row.what);
    const std::string args = std::string("('plugin:probe|echo', ") + row.headers + ", " +
                             js_string(row.content_type) + ", " + (row.binary ? "true" : "false") +
                             ", " + row.body + ")";
    const Json expected = {{"err", row.text}};
    EXPECT_EQ(bridge_js("schemeByHand" + args), expected) << "scheme";
    EXPECT_EQ(bridge_js("messageByHand" + args), expected) << "message";
  }
  // What the bridge's world would never post gets the engine's empty reply, and the next call is
  // served.
  EXPECT_EQ(
      bridge_js("(async () => { const post = (v) => window.webkit.messageHandlers.ipc"
                ".postMessage(v).then((a) => a === undefined ? 'none' : a);"
                "  return Promise.all([post('text'), post([location.origin]),"
                "      post([location.origin, 5]), post([5, '{}']),"
                "      post([location.origin, '{}', 5]), post([location.origin, '{}', 'x', 'y'])]);"
                "})()"),
      Json(std::vector<std::string>(6, "none")));
  // Just within them, the same calls are served.
  EXPECT_EQ(bridge_js("schemeByHand('plugin:probe|echo', [['X-Big', 'v'.repeat(131067)]], "
                      "'application/json', false, '{}')"),
            Json({{"ok", 2}}));
  EXPECT_EQ(bridge_js("messageByHand('plugin:probe|echo', [['X-Big', 'v'.repeat(131067)]], "
                      "'application/json', false, '{}')"),
            Json({{"ok", 2}}));
}

class BudgetTest : public BridgePathsTest, public ::testing::WithParamInterface<const char*> {};

// Calls held by the command, sent by hand past the bridge world's own count: the shell refuses
// exactly those past its bound, with the text the bridge world would give.
TEST_P(BudgetTest, TheShellRefusesCallsPastItsBudget) {
  const std::string path = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  bridge_js(by_hand_helpers(app_->app().invoke_key()));
  const auto flood = [&](int calls, const std::string& body) {
    bridge_js("(window.answers = [], window.flood = [], (() => { for (let i = 0; i < " +
              std::to_string(calls) + "; i++) flood.push(" + path +
              "ByHand('plugin:probe|hold', [], 'application/json', false, " + body +
              ").then((a) => answers.push(a))); })(), 0)");
  };
  const auto refused = [&](const std::string& text) {
    return bridge_js("answers.filter((a) => a.err === " + js_string(text) + ").length");
  };

  flood(2048 + 8, "'{}'");
  ASSERT_TRUE(app_->pump_until(
      [&] { return ProbePlugin::held() == 2048 && refused("more than 2048 calls in flight") == 8; },
      60s))
      << ProbePlugin::held() << " held, " << refused("more than 2048 calls in flight")
      << " refused";
  ProbePlugin::release_held();
  EXPECT_EQ(bridge_js("Promise.all(flood).then(() => answers.filter((a) => a.ok).length)"), 2048);

  // 1 MiB each: sixteen fill the bytes the view may have in flight.
  flood(17, "JSON.stringify('x'.repeat(1048574))");
  ASSERT_TRUE(app_->pump_until(
      [&] {
        return ProbePlugin::held() == 16 &&
               refused("more than 16777216 bytes of calls in flight") == 1;
      },
      60s))
      << ProbePlugin::held() << " held";
  ProbePlugin::release_held();
  EXPECT_EQ(bridge_js("Promise.all(flood).then(() => answers.filter((a) => a.ok).length)"), 16);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, BudgetTest, ::testing::Values("scheme", "message"),
                         [](const auto& param_info) { return std::string(param_info.param); });

// 240 texts posted straight to the handler as fast as the bridge's world can, three of four
// 4 MiB: the shell turns every one of those away unread, and a granted call right after is
// answered. (What the shell's memory does under a flood from a page, which the bridge's world
// turns away before it is sent, is the page identity test's.)
TEST_F(BridgePathsTest, AFloodOfOversizedMessagesIsTurnedAwayByTheShell) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Json result = bridge_js(R"JS((async () => {
    const handler = window.webkit.messageHandlers.ipc;
    const big = 'x'.repeat(4 * 1024 * 1024);
    const within = 'y'.repeat(1024 * 1024);
    const answers = [];
    for (let sent = 0; sent < 240;) {
      const batch = [];
      for (let i = 0; i < 20; i++, sent++) {
        batch.push(handler.postMessage([location.origin, sent % 4 ? big : within]));
      }
      answers.push(...await Promise.all(batch));
    }
    return {
      tooLong: answers.filter((a) => a === 'console "message longer than 1114112 bytes"').length,
      unreadable: answers.filter((a) => typeof a === 'string' && a.startsWith('console ')).length,
    };
  })())JS",
                                240s);
  EXPECT_EQ(result["tooLong"], 180);
  EXPECT_EQ(result["unreadable"], 240);
  EXPECT_EQ(js("settle(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized', {label: 'main'}))"),
            Json({{"ok", false}}));
}

// 300 documents in a row each leave a reply in the channel store and go: the store lets each
// go, so a channel reply of the document after them still arrives.
TEST_F(BridgePathsTest, RepliesLeftByDocumentsThatWentNeverFillTheChannelStore) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string key = app_->app().invoke_key();
  const std::string leave =
      "window.webkit.messageHandlers.ipc.postMessage([location.origin, JSON.stringify({cmd: "
      "'plugin:probe|echo', callback: 1, error: 2, payload: {a: 'x'.repeat(9000)}, "
      "options: {customProtocolIpcBlocked: false}, __SHELL_INVOKE_KEY__: " +
      js_string(key) + "})])";
  for (int i = 0; i < 300; ++i) {
    ASSERT_NO_FATAL_FAILURE(navigate(server_.url("/page.html?" + std::to_string(i))));
    const Json answer = bridge_js(leave);
    ASSERT_TRUE(answer.is_string() && answer.get<std::string>().rfind("1 channel ", 0) == 0)
        << "document " << i << ": " << answer;
  }
  EXPECT_LE(ChannelStore::instance().waiting("main"), 1u);
  // The page's own call with a reply through the store: the page fetches it and gets it whole.
  const Json fetched = js(
      "new Promise((resolve) => { const I = __SHELL_INTERNALS__;"
      "  const ok = I.transformCallback((v) => resolve({ok: v.a.length}), true);"
      "  const err = I.transformCallback((e) => resolve({err: String(e)}), true);"
      "  window.ipc.postMessage(JSON.stringify({cmd: 'plugin:probe|echo', callback: ok, error: err,"
      "      payload: {a: 'z'.repeat(9000)}, options: {customProtocolIpcBlocked: false},"
      "      __SHELL_INVOKE_KEY__: " +
      js_string(key) + "})); })");
  EXPECT_EQ(fetched, Json({{"ok", 9000}}));
  EXPECT_LE(ChannelStore::instance().waiting("main"), 1u);
}

}  // namespace
}  // namespace bc::test
