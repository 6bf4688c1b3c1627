// The injected scripts as a page meets them in the real engine: which documents get the bridge,
// what a page can and cannot overwrite, and how payloads are put on the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "bridge_probe_plugin.hpp"
#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// The page waits for its frame, a same-origin document the test can reach into.
constexpr const char* kPage = R"(<!doctype html><html><body>
<iframe id="frame" src="/frame.html"></iframe>
<script>
  window.frameLoaded = new Promise((resolve) => {
    document.getElementById('frame').addEventListener('load', () => resolve(true));
  });
</script>
</body></html>)";
constexpr const char* kFrame = "<!doctype html><html><body>frame</body></html>";

class BridgeScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    server_.route("/frame.html", Response{200, "text/html; charset=utf-8", {}, kFrame});
    app_ = make_probe_app(server_.url("/index.html"));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  Json js(const std::string& script) { return app_->eval_js("main", script); }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

constexpr const char* kGlobals[] = {"isShell",
                                    "__SHELL_INTERNALS__",
                                    "__SHELL__",
                                    "__SHELL_IIFE__",
                                    "ipc",
                                    "__SHELL_EVENT_INTERNALS__",
                                    "__internal_unstable_listeners_function_id__",
                                    "__SHELL_PLUGIN_WINDOW_STATE__"};

TEST_F(BridgeScriptsTest, OnlyTheTopDocumentGetsTheBridge) {
  ASSERT_EQ(js("frameLoaded"), true);
  ASSERT_EQ(js("document.getElementById('frame').contentDocument.body.textContent"), "frame");
  for (const char* name : kGlobals) {
    const std::string quoted = Json(name).dump();
    EXPECT_EQ(js(quoted + " in window"), true) << name;
    EXPECT_EQ(js(quoted + " in document.getElementById('frame').contentWindow"), false) << name;
  }
}

TEST_F(BridgeScriptsTest, ThePageCannotReplaceTheBridgeButMayReplaceThePageApi) {
  // Each target, assigned in sloppy code (silently ignored) and in strict code (throws).
  const std::string targets[] = {
      "window.isShell",
      "window.__SHELL_INTERNALS__",
      "window.__SHELL_INTERNALS__.invoke",
      "window.__SHELL_INTERNALS__.postMessage",
      "window.__SHELL_INTERNALS__.ipc",
      "window.__SHELL_INTERNALS__.transformCallback",
      "window.__SHELL_INTERNALS__.runCallback",
      "window.__SHELL_INTERNALS__.metadata",
      "window.__SHELL_INTERNALS__.plugins",
      "window.ipc",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const Json outcome = js("(() => { const before = " + target + "; " + target +
                            " = 'page'; const sloppy = " + target +
                            " === before; let strict; "
                            "try { (function () { 'use strict'; " +
                            target +
                            " = 'page'; })(); strict = 'no error'; } catch (e) { strict = "
                            "e.constructor.name; } return {sloppy, strict, deleted: (delete " +
                            target + ") === false && " + target + " === before}; })()");
    EXPECT_EQ(outcome, Json({{"sloppy", true}, {"strict", "TypeError"}, {"deleted", true}}));
  }
  EXPECT_EQ(js("window.isShell"), true);
  // The bridge still works after all that.
  EXPECT_EQ(js("__SHELL_INTERNALS__.invoke('plugin:window|is_maximized')"), false);

  EXPECT_EQ(js("(window.__SHELL__ = {mine: true}, window.__SHELL__)"), Json({{"mine", true}}));
}

// Ids are drawn from the system's generator in blocks: across several blocks they stay 32-bit,
// never repeat and do not count up, so a page that saw some cannot name the next.
TEST_F(BridgeScriptsTest, CallbackIdsStayRandomAcrossBlocks) {
  // The system's generator is watched: every value it hands out is kept, so ids that came from
  // anywhere else (Math.random, a counter) are told apart from those it drew.
  const Json drawn =
      js("(() => { const I = __SHELL_INTERNALS__; const given = new Set();"
         "  const draw = Crypto.prototype.getRandomValues;"
         "  Crypto.prototype.getRandomValues = function (array) {"
         "    const filled = draw.call(this, array); filled.forEach((v) => given.add(v));"
         "    return filled; };"
         "  const ids = Array.from({length: 300}, () => I.transformCallback(() => {}, true));"
         "  Crypto.prototype.getRandomValues = draw;"
         "  ids.forEach((id) => I.unregisterCallback(id));"
         "  return {ids, given: ids.filter((id) => given.has(id)).length, draws: given.size,"
         "          left: ids.filter((id) => I.callbacks.has(id)).length}; })()");
  const Json& ids = drawn["ids"];
  ASSERT_TRUE(ids.is_array());
  ASSERT_EQ(ids.size(), 300u);
  std::set<std::uint64_t> distinct;
  int steps_of_one = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(ids[i].is_number_unsigned()) << ids[i];
    const auto id = ids[i].get<std::uint64_t>();
    EXPECT_LE(id, 0xFFFFFFFFu);
    distinct.insert(id);
    const auto before = i > 0 ? ids[i - 1].get<std::uint64_t>() : id;
    if (id == before + 1 || id + 1 == before) ++steps_of_one;
  }
  EXPECT_EQ(distinct.size(), 300u);
  EXPECT_EQ(steps_of_one, 0);
  // Ids are drawn a block of 64 at a time: all but what was left of a block drawn before the
  // watch came from the system's generator, in whole blocks.
  EXPECT_GE(drawn["given"].get<int>(), 300 - 63) << drawn["given"];
  EXPECT_GE(drawn["draws"].get<int>(), 256);
  // Let go, they leave nothing in the registry.
  EXPECT_EQ(drawn["left"], 0);
}

TEST_F(BridgeScriptsTest, PayloadsAreEncodedByKind) {
  struct Case {
    const char* payload;  // page expression; empty: invoke without a payload
    const char* expected;
  };
  const Case cases[] = {
      {"", R"({"content_type": "application/json", "json": {}})"},
      {"new Uint8Array([0, 1, 255])",
       R"({"content_type": "application/octet-stream", "bytes": [0, 1, 255]})"},
      {"new Uint8Array([9, 8, 7, 6]).subarray(1, 3)",
       R"({"content_type": "application/octet-stream", "bytes": [8, 7]})"},
      {"new Uint16Array([0x0201]).buffer",
       R"({"content_type": "application/octet-stream", "bytes": [1, 2]})"},
      // An array goes out in the text form the engine's fetch gives it.
      {"[1, 2, 3]",
       R"({"content_type": "application/octet-stream", "bytes": [49, 44, 50, 44, 51]})"},
      {"{data: new Uint8Array([0, 1, 255]), buffer: new Uint8Array([4, 5]).buffer}",
       R"({"content_type": "application/json", "json": {"data": [0, 1, 255], "buffer": [4, 5]}})"},
      {"{map: new Map([['a', 1], ['b', [2]]]), own: {__SHELL_TO_IPC_KEY__: () => 'custom'}}",
       R"({"content_type": "application/json", "json": {"map": {"a": 1, "b": [2]}, "own": "custom"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const std::string args = *c.payload ? std::string(", ") + c.payload : "";
    EXPECT_EQ(js("__SHELL_INTERNALS__.invoke('plugin:probe|inspect'" + args + ")"),
              Json::parse(c.expected));
  }
  // The page API's window handle speaks for its own window.
  EXPECT_EQ(js("window.__SHELL__.window.getCurrentWindow().isMaximized()"), false);
}

}  // namespace
}  // namespace bc::test
