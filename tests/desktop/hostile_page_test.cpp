// What a hostile page, or a frame inside a granted page, can do to the shell in the real engine:
// it cannot read the invoke key, cannot act for the page it sits in, cannot end or swell the
// shell, and the user's session on disk is not readable by others.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bridge/request_limits.hpp"
#include "bridge/script_assembly.hpp"
#include "bridge_probe_plugin.hpp"
#include "config/places.hpp"
#include "desktop.hpp"
#include "js_text.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// Wraps every built-in the bridge's page half could touch, plus accessors on Object.prototype
// and a serialisation hook, and keeps a shallow text of everything that passes through them in
// `seen`. Installed by the page's first script, so it runs after the bridge and before any call.
constexpr const char* kHooks = R"JS(
try { (() => {
  const apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
  const getDescriptor = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
  const push = Array.prototype.push, toText = String;
  const seen = [];
  let busy = false;
  // No spread, no for-of: the iterators themselves are hooked.
  const note = (value) => {
    if (typeof value === "string") return apply(push, seen, [value]);
    if (value === null || (typeof value !== "object" && typeof value !== "function")) return;
    const keys = ownKeys(value);
    for (let i = 0; i < keys.length; ++i) {
      const d = getDescriptor(value, keys[i]);
      if (d && typeof d.value === "string") apply(push, seen, [d.value]);
    }
    if (value instanceof Headers || value instanceof URLSearchParams) {
      for (const pair of value) apply(push, seen, [toText(pair)]);
    }
  };
  const watch = (self, args) => {
    if (busy) return;
    busy = true;
    try {
      note(self);
      for (let i = 0; i < args.length; ++i) note(args[i]);
    } catch (e) {} finally { busy = false; }
  };
  const hook = (owner, name) => {
    const d = getDescriptor(owner, name);
    if (!d || typeof d.value !== "function") return;
    const original = d.value;
    const wrapped = function (...args) {
      watch(this, args);
      const result = new.target ? construct(original, args, new.target) : apply(original, this, args);
      watch(result, []);
      return result;
    };
    if (original.prototype) wrapped.prototype = original.prototype;
    Object.setPrototypeOf(wrapped, original);  // static members stay reachable
    define(owner, name, { ...d, value: wrapped });
  };
  const hookAll = (owner) => {
    const names = ownKeys(owner);
    for (let i = 0; i < names.length; ++i) if (names[i] !== "constructor") hook(owner, names[i]);
  };
  for (const owner of [Headers.prototype, Request.prototype, Response.prototype,
                       EventTarget.prototype, Map.prototype, Array.prototype, String.prototype,
                       Promise.prototype, Uint8Array.prototype, Object.getPrototypeOf(Uint8Array.prototype),
                       JSON, Object, String, Array, ArrayBuffer, Document.prototype,
                       Node.prototype, Event.prototype, CustomEvent.prototype]) {
    if (owner) hookAll(owner);
  }
  for (const name of ["fetch", "Headers", "Request", "Response", "CustomEvent", "Event", "Blob",
                      "Uint8Array", "ArrayBuffer", "TextEncoder", "Map", "Promise", "Number"]) {
    hook(window, name);
  }
  // Accessors the engine or the bridge might read from or write to options objects.
  for (const name of ["Shell-Invoke-Key", "__SHELL_INVOKE_KEY__", "headers", "body", "method",
                      "key", "invokeKey", "detail", "mode", "credentials", "signal", "payload"]) {
    define(Object.prototype, name, {
      configurable: true,
      get() { return undefined; },
      set(value) { watch(value, []); define(this, name, { value, writable: true, enumerable: true, configurable: true }); },
    });
  }
  define(Object.prototype, "toJSON", {
    configurable: true, writable: true,
    value: function () { watch(this, []); return this; },
  });
  window.hookLog = () => seen.join("\n");
})(); } catch (e) { window.hookLog = () => "hooks failed: " + e; }
)JS";

constexpr const char* kHookedPage =
    "<!doctype html><html><head><title>hooked</title><script>HOOKS</script></head><body>hooked"
    "</body></html>";

// A granted page with a frame from another origin (localhost instead of 127.0.0.1). The frame
// does what it is told by the top page's postMessage and reports back what it saw.
constexpr const char* kFramedPage = R"HTML(<!doctype html><html><head><title>framed</title>
<script>
window.reports = [];
window.addEventListener("message", (event) => reports.push(event.data));
window.frameReady = new Promise((resolve) => {
  document.addEventListener("DOMContentLoaded", () =>
    document.getElementById("frame").addEventListener("load", () => resolve(true)));
});
window.askFrame = (order) => new Promise((resolve) => {
  const before = reports.length;
  document.getElementById("frame").contentWindow.postMessage(order, "*");
  const wait = () => reports.length > before ? resolve(reports[before]) : setTimeout(wait, 20);
  wait();
});
</script></head><body><iframe id="frame" src="FRAME"></iframe></body></html>)HTML";

// The frame: posts a well-formed message with the key it is handed, if it can find a way to the
// handler, and sends the same call over the scheme.
constexpr const char* kFrame = R"HTML(<!doctype html><html><body>frame<script>
window.addEventListener("message", async (event) => {
  const { key, payload } = event.data;
  const report = { bridge: "ipc" in window || "__SHELL_INTERNALS__" in window };
  const handler = window.webkit?.messageHandlers?.ipc;
  report.handler = handler !== undefined;
  const text = '{"cmd":"plugin:window|hide","callback":1,"error":2,"payload":' + payload +
               ',"__SHELL_INVOKE_KEY__":' + JSON.stringify(key) + "}";
  if (handler) handler.postMessage(text);
  report.scheme = await fetch("ipc://localhost/plugin%3Awindow%7Chide", {
    method: "POST", body: payload,
    headers: { "Content-Type": "application/json", "Shell-Invoke-Key": key,
               "Shell-Callback": "1", "Shell-Error": "2" },
  }).then((r) => "answered " + r.status, (e) => String(e));
  parent.postMessage(report, "*");
});
</script></body></html>)HTML";

std::string replaced(std::string text, const std::string& mark, const std::string& value) {
  text.replace(text.find(mark), mark.size(), value);
  return text;
}

class HostilePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route(
        "/hooked.html",
        Response{200, "text/html; charset=utf-8", {}, replaced(kHookedPage, "HOOKS", kHooks)});
    server_.route("/framed.html",
                  Response{200,
                           "text/html; charset=utf-8",
                           {},
                           replaced(kFramedPage, "FRAME", other_origin() + "/frame.html")});
    server_.route("/frame.html", Response{200, "text/html; charset=utf-8", {}, kFrame});
    server_.route(
        "/plain.html",
        Response{
            200, "text/html; charset=utf-8", {}, "<!doctype html><html><body>plain</body></html>"});
  }

  void start(const std::string& path) {
    app_ = make_probe_app(server_.url(path));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  // The same server under another host name: another origin, with no grant.
  std::string other_origin() const { return "http://localhost:" + std::to_string(server_.port()); }

  Json js(const std::string& script) { return app_->eval_js("main", script); }

  Json invoke(const std::string& command, const std::string& args = "undefined") {
    return js("window.__SHELL_INTERNALS__.invoke(" + js_string(command) + ", " + args +
              ").then(v => ({ok: v}), e => ({err: String(e)}))");
  }

  void navigate(const std::string& url) {
    webkit_web_view_load_uri(app_->webview(), url.c_str());
    ASSERT_TRUE(app_->pump_until([&] {
      const char* uri = webkit_web_view_get_uri(app_->webview());
      return uri && uri == url && !webkit_web_view_is_loading(app_->webview());
    }));
  }

  // Plays an engine that blocks the scheme, so the page's calls take the message path.
  void block_scheme() {
    app_->eval_js("main", "(window.fetch = () => Promise.reject(new TypeError('blocked')), 0)", 10s,
                  kBridgeWorldName);
  }

  std::string key() { return app_->app().invoke_key(); }

  bool window_visible() { return gtk_widget_get_visible(GTK_WIDGET(app_->window()->window)); }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(HostilePageTest, HooksOnEveryBuiltInNeverSeeTheKeyOnEitherPath) {
  start("/hooked.html");
  // The page's world has no way to the script-message handler at all.
  EXPECT_EQ(js("window.webkit?.messageHandlers?.ipc === undefined"), true);

  const auto calls = [&](const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(invoke("plugin:probe|echo", "{list: [1, 'two'], map: new Map([['a', 1]])}"),
              Json({{"ok", {{"list", {1, "two"}}, {"map", {{"a", 1}}}}}}));
    EXPECT_EQ(js("__SHELL_INTERNALS__.invoke('plugin:probe|echo', new Uint8Array([7, 8]))"
                 ".then(v => Array.from(new Uint8Array(v)))"),
              Json({7, 8}));
    EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
    EXPECT_EQ(invoke("plugin:window|maximize"),
              Json({{"err", "Command plugin:window|maximize not allowed by ACL"}}));
  };
  calls("scheme");
  block_scheme();
  calls("message");

  const std::string log = js("hookLog()").get<std::string>();
  // The hooks did watch the calls go by: the commands and payloads are there...
  EXPECT_NE(log.find("plugin:window|is_maximized"), std::string::npos) << log.substr(0, 300);
  EXPECT_NE(log.find("two"), std::string::npos);
  // ...but never the key, on either path.
  EXPECT_EQ(log.find(key()), std::string::npos);
  EXPECT_EQ(js("document.documentElement.outerHTML.includes(" + js_string(key()) + ")"), false);
  // A lone surrogate, which JSON.stringify writes as an escape, arrives as U+FFFD on this path.
  const std::string with_replacement = std::string("a") + "\xEF\xBF\xBD" + "b";
  EXPECT_EQ(invoke("plugin:probe|echo", "{s: 'a\\uD800b'}"),
            Json({{"ok", {{"s", with_replacement}}}}));
}

TEST_F(HostilePageTest, AFrameOfAnotherOriginCannotActForTheGrantedPageEvenWithTheKey) {
  start("/framed.html");
  ASSERT_EQ(js("frameReady"), true);
  const Json report =
      js("askFrame({key: " + js_string(key()) + ", payload: '{\"label\":\"main\"}'})");
  app_->pump_for(1000ms);
  // No bridge in the frame and no way to the handler; the scheme refuses a caller that is not
  // the top-level page, key or no key, as it refuses any unreachable place.
  EXPECT_EQ(report,
            Json({{"bridge", false}, {"handler", false}, {"scheme", "TypeError: Load failed"}}));
  EXPECT_TRUE(window_visible());
  // The granted page itself is served as before.
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
}

TEST_F(HostilePageTest, DeepNestingFromAForeignPageOrAFrameLeavesTheShellUp) {
  start("/framed.html");
  ASSERT_EQ(js("frameReady"), true);
  const std::string deep = "'['.repeat(300000) + ']'.repeat(300000)";
  // From the frame: a message (no handler there) and a scheme request with the key.
  const Json report = js("askFrame({key: " + js_string(key()) + ", payload: " + deep + "})");
  EXPECT_EQ(report["scheme"], "TypeError: Load failed");

  // From a foreign top-level page, which carries the bridge: a raw message with the key and a
  // scheme request with the key, both nested far beyond any real call.
  navigate(other_origin() + "/plain.html");
  js("(window.errors = [], console.error = (...a) => errors.push(a.map(String).join(' ')), "
     "ipc.postMessage('{\"cmd\":\"plugin:window|hide\",\"callback\":1,\"error\":2,"
     "\"__SHELL_INVOKE_KEY__\":' + JSON.stringify(" +
     js_string(key()) + ") + ',\"payload\":' + " + deep + " + '}'), 0)");
  ASSERT_TRUE(app_->pump_until([&] { return js("errors.length") == 1; }));
  EXPECT_EQ(js("errors[0].startsWith('nesting deeper than 128 levels at line 1 column ')"), true)
      << js("errors");
  const Json scheme = js(
      "fetch('ipc://localhost/plugin%3Awindow%7Chide', {method: 'POST', body: " + deep +
      ", headers: {'Content-Type': 'application/json', 'Shell-Invoke-Key': " + js_string(key()) +
      ", 'Shell-Callback': '1', 'Shell-Error': '2'}}).then(async r => [r.status, await r.text()])");
  EXPECT_EQ(scheme, Json({500, "nesting deeper than 128 levels at line 1 column 129"}));

  EXPECT_FALSE(app_->ended());
  EXPECT_TRUE(window_visible());
  navigate(server_.url("/framed.html"));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
}

TEST_F(HostilePageTest, AFloodOfOversizedRequestsLeavesNoMemoryBehind) {
  start("/plain.html");
  // With the right key from the granted page, so each body is read up to the cap and refused
  // there: the most a page can make the shell take in per request.
  const std::string flood = replaced(R"JS(
    (async () => {
      const body = new Uint8Array(BYTES);
      const send = () => fetch('ipc://localhost/plugin%3Aprobe%7Cecho', {method: 'POST', body,
          headers: {'Content-Type': 'application/octet-stream', 'Shell-Invoke-Key': KEY,
                    'Shell-Callback': '1', 'Shell-Error': '2'}})
          .then(async (r) => r.status + ' ' + await r.text(), String);
      const outcomes = new Set();
      for (let round = 0; round < ROUNDS; ++round) {
        const batch = [];
        for (let i = 0; i < 10; ++i) batch.push(send());
        for (const outcome of await Promise.all(batch)) outcomes.add(outcome);
      }
      return [...outcomes];
    })()
  )JS",
                                     "KEY", js_string(key()));
  const long body_kb = static_cast<long>(kMaxRequestBytes / 1024) + 1;
  const std::string oversized = replaced(flood, "BYTES", std::to_string(kMaxRequestBytes + 1));
  const Json refused =
      Json::array({"500 payload larger than " + std::to_string(kMaxRequestBytes) + " bytes"});
  // What the shell holds: this process (the shell, its allocator first handing back what it
  // merely keeps for reuse) and the engine's network process, which the bodies pass through.
  // The flooding page's own web process is left out: its script garbage from the page's fetch
  // calls (about 1 MiB per call until its collector runs) is the page's, not the shell's.
  const auto held_kb = [&] {
    malloc_trim(0);
    long held = process_tree_rss_kb(getpid());
    for (const pid_t web : web_processes_of(getpid())) held -= process_tree_rss_kb(web);
    return held;
  };
  // One round first, so buffers the engine and the allocator keep for good count in the first
  // reading.
  EXPECT_EQ(app_->eval_js("main", replaced(oversized, "ROUNDS", "1"), 60s), refused);
  const long before = held_kb();
  // 100 requests of just over the cap: a hundred bodies if every one were kept.
  EXPECT_EQ(app_->eval_js("main", replaced(oversized, "ROUNDS", "10"), 300s), refused);
  const long after = held_kb();
  std::cout << "memory of the shell and its network process before the flood " << before
            << " kB, after " << after << " kB\n";
  // The engine's and the allocator's own churn moves the reading whatever the body size: by a
  // few megabytes on a quiet machine, by close to twenty on a busy one, where collectors run
  // later. Keeping the bodies would cost all hundred of them; the bound is half of that.
  EXPECT_LT(after - before, 50 * body_kb);
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
}

TEST_F(HostilePageTest, AFirstRunUnderTheUsualUmaskKeepsTheSessionPrivate) {
  ::umask(022);
  start("/plain.html");
  const auto directory = data_directory(process_env(), app_->app().config().identifier);
  ASSERT_TRUE(directory);
  const std::string cookies = *directory + "/cookies";
  // A session cookie, written by the engine to its text file.
  js("(document.cookie = 'session=s3cret; max-age=3600', 0)");
  ASSERT_TRUE(app_->pump_until(
      [&] { return read_file(cookies).find("s3cret") != std::string::npos; }, 20s));

  const auto mode = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(*directory), 0700u);
  EXPECT_EQ(mode(cookies), 0600u);
}

}  // namespace
}  // namespace bc::test
