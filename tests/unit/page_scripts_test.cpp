// The injected page scripts: how they are assembled and rendered, and, run in node against a
// small fake window, what a page can see and what goes over the wire.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/script_assembly.hpp"
#include "core/json.hpp"

namespace bc {
namespace {

// 20 characters of the Z85 alphabet, punctuation included.
constexpr std::string_view kKey = "rW7!k)9a.Q+b=Zx^*?&2";

PageScriptInputs product_inputs() {
  PageScriptInputs inputs;
  inputs.window_label = "main";
  inputs.webview_label = "main";
  inputs.plugin_scripts = {std::string(path_plugin_script()), std::string(event_plugin_script()),
                           std::string(drag_region_script())};
  inputs.page_api = true;
  return inputs;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ScriptAssembly, ProductScriptsComeInInjectionOrder) {
  const PageScriptInputs inputs = product_inputs();
  const std::vector<std::string> scripts = assemble_page_scripts(inputs);
  ASSERT_EQ(scripts.size(), 10u);
  EXPECT_NE(scripts[0].find("Object.defineProperty(window, 'ipc'"), std::string::npos);
  EXPECT_NE(scripts[1].find("'isShell'"), std::string::npos);
  EXPECT_NE(scripts[2].find("Object.defineProperty(internals, 'postMessage'"), std::string::npos);
  EXPECT_NE(scripts[3].find("'metadata'"), std::string::npos);

  const std::string& bundle = scripts[4];
  EXPECT_EQ(bundle.rfind("(function () {", 0), 0u);
  EXPECT_EQ(bundle.find("Object.prototype"), std::string::npos);
  const auto pattern = bundle.find("'__SHELL_PATTERN__'");
  const auto ipc = bundle.find("internals.postMessage(message)");
  const auto invoke = bundle.find("function invoke(");
  const auto events = bundle.find("'__internal_unstable_listeners_function_id__'");
  ASSERT_NE(events, std::string::npos);
  EXPECT_LT(pattern, ipc);
  EXPECT_LT(ipc, invoke);
  EXPECT_LT(invoke, events);

  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(scripts[5 + i], "(function () { " + inputs.plugin_scripts[i] + " })();");
  }
  EXPECT_NE(scripts[8].find("var __SHELL_IIFE__"), std::string::npos);
  EXPECT_NE(scripts[9].find("'__SHELL_PLUGIN_WINDOW_STATE__'"), std::string::npos);
  for (const std::string& script : scripts) {
    EXPECT_EQ(script.find("__BC_VALUE_"), std::string::npos) << script;
  }
}

TEST(ScriptAssembly, SwitchesAddAndDropTheirScripts) {
  PageScriptInputs inputs = product_inputs();
  inputs.page_api = false;
  inputs.zoom_hotkeys = true;
  inputs.freeze_prototype = true;
  inputs.plugin_scripts = {"", "let x = 1; // no newline at the end"};
  const std::vector<std::string> scripts = assemble_page_scripts(inputs);
  ASSERT_EQ(scripts.size(), 7u);
  EXPECT_LT(scripts[4].find("Object.freeze(Object.prototype)"),
            scripts[4].find("'__SHELL_PATTERN__'"));
  // The closing of the wrapper must not end up inside the trailing comment.
  EXPECT_EQ(scripts[5], "(function () { let x = 1; // no newline at the end\n })();");
  EXPECT_NE(scripts[6].find("set_webview_zoom"), std::string::npos);
  for (const std::string& script : scripts) {
    EXPECT_EQ(script.find("__SHELL_IIFE__"), std::string::npos);
    EXPECT_EQ(script.find("__SHELL_PLUGIN_WINDOW_STATE__"), std::string::npos);
  }

  inputs.pattern = "isolation";
  EXPECT_THROW(assemble_page_scripts(inputs), std::invalid_argument);
}

TEST(ScriptRendering, ValuesBecomeEscapedJsonLiterals) {
  const std::string rendered =
      render_script("f(__BC_VALUE_text__, __BC_VALUE_object__);",
                    {{"text", "say \"hi\" </script>\xE2\x80\xA8"}, {"object", {{"a", {1, "<"}}}}});
  EXPECT_EQ(rendered, R"(f("say \"hi\" \u003c/script>\u2028", {"a":[1,"\u003c"]});)");
  // A placeholder inside a value is text, not a second placeholder.
  EXPECT_EQ(render_script("__BC_VALUE_a__", {{"a", "__BC_VALUE_b__"}}), "\"__BC_VALUE_b__\"");
}

TEST(ScriptRendering, HolesAndStrayValuesAreRefused) {
  struct Case {
    const char* script;
    ScriptValues values;
  };
  const Case cases[] = {
      {"x = __BC_VALUE_missing__;", {}},
      {"x = 1;", {{"unused", 1}}},
      {"x = __BC_VALUE_a__ + __BC_VALUE_b__;", {{"a", 1}}},
      {"x = __BC_VALUE_a_;", {{"a", 1}}},
      {"x = __BC_VALUE___;", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(render_script(c.script, c.values), std::invalid_argument) << c.script;
  }
}

TEST(ScriptRendering, TheInvokeKeyIsWrittenOnlyIntoTheBridgeWorld) {
  const std::string bridge = render_bridge_world_script(kKey);
  EXPECT_EQ(count(bridge, kKey), 1u);
  EXPECT_EQ(count(bridge, "\"" + std::string(kKey) + "\""), 1u);
  const std::vector<std::string> scripts = assemble_page_scripts(product_inputs());
  EXPECT_NE(scripts[2].find("\"plugin:__SHELL_CHANNEL__|fetch\""), std::string::npos);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find(kKey), std::string::npos) << i;
  }
}

// The bridge world holds calls to the shell's bounds and words refusals as the shell does: both
// come from the shell's own constants.
TEST(ScriptRendering, TheBridgeWorldGetsTheShellsBoundsAndTexts) {
  const std::string bridge = render_bridge_world_script(kKey);
  for (const std::string& value :
       {std::string(R"(new Set(["content-type","shell-callback","shell-error","shell-invoke-key",)"
                    R"("origin","referer","user-agent","accept","accept-language",)"
                    R"("accept-encoding","content-length","host","cookie","connection"]))"),
        std::string("\"headers larger than 131072 bytes\""),
        std::string("\"payload larger than 1048576 bytes\""),
        std::string("\"message longer than 1114112 bytes\""),
        std::string("\"more than 2048 calls in flight\""),
        std::string("\"more than 16777216 bytes of calls in flight\""),
        std::string("maxHeaderBytes = 131072;")}) {
    EXPECT_EQ(count(bridge, value), 1u) << value;
  }
}

// ---- Behaviour in a JavaScript engine -------------------------------------------------------

// The fake window: fetch answers with `reply` (replaceable by a check) and records every call;
// script messages, console warnings and document listeners are recorded too. The bridge world
// runs in a context of its own, as it runs in a script world of its own in the engine: it shares
// only the document with the page, and only it has the script-message handler and the fetch.
constexpr std::string_view kPrelude = R"JS(
"use strict";
const vm = require("vm");
const assert = require("assert/strict");
globalThis.window = globalThis;
const sent = { fetches: [], messages: [], warnings: [] };
const jsonReply = (text, shellResponse = "ok") =>
  new Response(text, { headers: { "Shell-Response": shellResponse, "Content-Type": "application/json" } });
let reply = () => jsonReply("null");
const bridgeFetch = async (url, init) => {
  sent.fetches.push({ url, init, headers: new Headers(init.headers) });
  return reply(url, init);
};
console.warn = (...args) => sent.warnings.push(args);
class HTMLElement {
  constructor(tagName, attributes = {}) {
    Object.assign(this, { tagName, attributes });
  }
  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null;
  }
}
globalThis.HTMLElement = HTMLElement;
const documentListeners = [];
globalThis.document = new EventTarget();
document.addEventListener = function (type, listener, options) {
  documentListeners.push({ type, listener, options });
  EventTarget.prototype.addEventListener.call(this, type, listener, options);
};
// Script messages are answered by `messageReply` (by default never), as the engine resolves the
// promise postMessage gives with the shell's reply.
let messageReply = () => new Promise(() => {});
const PAGE_ORIGIN = "https://www.example.test";
const bridgeWorld = vm.createContext({
  document, CustomEvent, Headers, TextEncoder, console, fetch: bridgeFetch,
  location: { origin: PAGE_ORIGIN },
  webkit: { messageHandlers: { ipc: { postMessage: (value) => {
    sent.messages.push(value);
    return messageReply(value);
  } } } },
});
vm.runInContext("globalThis.window = globalThis;", bridgeWorld);
const bodyBytes = (fetched) => Array.from(fetched.init.body);
const lastFetch = () => sent.fetches[sent.fetches.length - 1];
const commandOf = (fetched) => decodeURIComponent(fetched.url.slice("ipc://localhost/".length));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
)JS";

class PageInNode : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* node = g_find_program_in_path("node");
    // A test dependency like any other (scripts/deps.sh test installs it): without it these
    // checks fail rather than pass unseen.
    ASSERT_NE(node, nullptr) << "node is not installed (Debian package nodejs); these checks run "
                                "the page scripts in it";
    g_free(node);
  }

  // Runs the scripts as separate scripts, then `check` as the body of an async function.
  // Returns node's output; the test fails when node exits with an error.
  static std::string run(const std::vector<std::string>& scripts, std::string_view check) {
    std::string program(kPrelude);
    program += "const KEY = " + json_string_literal(kKey) + ";\n";
    program += "vm.runInContext(" + json_string_literal(render_bridge_world_script(kKey)) +
               ", bridgeWorld);\n";
    program +=
        "for (const script of " + dump_json(Json(scripts)) + ") vm.runInThisContext(script);\n";
    // Node ends when nothing is left to wait for, also in the middle of a check that waits for a
    // promise nothing settles: such a check fails rather than passing unseen.
    program +=
        "let finished = false;\nprocess.on('exit', (code) => { if (!finished && code === 0) "
        "{ console.error('the check never finished'); process.exitCode = 1; } });\n";
    program += "(async () => {\n" + std::string(check) + "\n})().then(() => { finished = true; ";
    program += "process.exit(0); }, (error) => { console.error(error); process.exit(1); });\n";

    gchar* path = nullptr;
    GError* error = nullptr;
    const int fd = g_file_open_tmp("page-scripts-XXXXXX.js", &path, &error);
    EXPECT_GE(fd, 0) << (error ? error->message : "");
    if (fd < 0) {
      g_clear_error(&error);
      return {};
    }
    const bool written =
        write(fd, program.data(), program.size()) == static_cast<ssize_t>(program.size());
    close(fd);
    EXPECT_TRUE(written);

    const gchar* argv[] = {"node", path, nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    const gboolean spawned =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, &out, &err, &status, &error);
    std::string output = std::string(out ? out : "") + (err ? err : "");
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    EXPECT_TRUE(spawned && g_spawn_check_wait_status(status, nullptr)) << output;
    g_clear_error(&error);
    g_free(out);
    g_free(err);
    unlink(path);
    g_free(path);
    return output;
  }
};

TEST_F(PageInNode, BridgeCannotBeReplacedAndNoReachableSourceShowsTheKey) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    // Some calls first, so the callback map holds functions as well.
    reply = () => new Promise(() => {});
    __SHELL_INTERNALS__.invoke("plugin:window|minimize");

    const keyLiteral = JSON.stringify(KEY);
    const seen = new Set();
    const sources = [];
    const walk = (value) => {
      if ((typeof value !== "object" && typeof value !== "function") || value === null) return;
      if (seen.has(value)) return;
      seen.add(value);
      if (typeof value === "function") sources.push(Function.prototype.toString.call(value));
      if (value instanceof Map) for (const entry of value.values()) walk(entry);
      for (const key of Reflect.ownKeys(value)) {
        const descriptor = Object.getOwnPropertyDescriptor(value, key);
        for (const part of [descriptor.value, descriptor.get, descriptor.set]) walk(part);
      }
    };
    for (const name of ["__SHELL_INTERNALS__", "ipc", "__internal_unstable_listeners_function_id__",
                        "__SHELL_EVENT_INTERNALS__", "__SHELL__", "__SHELL_PLUGIN_WINDOW_STATE__"]) {
      walk(window[name]);
    }
    const postMessageSource = Function.prototype.toString.call(__SHELL_INTERNALS__.postMessage);
    assert.ok(sources.includes(postMessageSource));
    assert.ok(__SHELL_INTERNALS__.callbacks.size === 2);
    for (const source of sources) {
      assert.ok(!source.includes(KEY) && !source.includes(keyLiteral), source);
    }

    // Sloppy code: assignments and deletes are ignored.
    const before = { internals: __SHELL_INTERNALS__, invoke: __SHELL_INTERNALS__.invoke,
                     plugins: __SHELL_INTERNALS__.plugins, ipc: window.ipc };
    vm.runInThisContext(`
      isShell = false; delete window.isShell; __SHELL_INTERNALS__ = {}; ipc = null;
      __SHELL_INTERNALS__.invoke = null; __SHELL_INTERNALS__.postMessage = null;
      __SHELL_INTERNALS__.plugins = null; __SHELL_INTERNALS__.metadata.currentWindow.label = "x";
      __SHELL_INTERNALS__.plugins.path.sep = "\\\\"; delete __SHELL_INTERNALS__.runCallback;
      __SHELL_INTERNALS__.__SHELL_PATTERN__.pattern = "x";
    `);
    assert.equal(isShell, true);
    assert.equal(__SHELL_INTERNALS__, before.internals);
    assert.equal(__SHELL_INTERNALS__.invoke, before.invoke);
    assert.equal(__SHELL_INTERNALS__.plugins, before.plugins);
    assert.equal(window.ipc, before.ipc);
    assert.equal(typeof __SHELL_INTERNALS__.runCallback, "function");
    assert.equal(__SHELL_INTERNALS__.metadata.currentWindow.label, "main");
    assert.deepEqual({ ...__SHELL_INTERNALS__.plugins.path }, { sep: "/", delimiter: ":" });
    assert.equal(__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern, "brownfield");
    // Strict code: the same assignment throws.
    assert.throws(() => { __SHELL_INTERNALS__.postMessage = null; }, TypeError);
    // The page API object is an ordinary global.
    window.__SHELL__ = 5;
    assert.equal(window.__SHELL__, 5);
  )JS");
}

TEST_F(PageInNode, InvokeTalksToTheIpcScheme) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const internals = __SHELL_INTERNALS__;
    assert.equal(await internals.invoke("plugin:window|minimize"), null);
    let fetched = lastFetch();
    assert.equal(fetched.url, "ipc://localhost/plugin%3Awindow%7Cminimize");
    assert.equal(fetched.init.method, "POST");
    assert.equal(fetched.init.body, "{}");
    assert.equal(fetched.headers.get("Content-Type"), "application/json");
    assert.equal(fetched.headers.get("Shell-Invoke-Key"), KEY);
    const ids = [fetched.headers.get("Shell-Callback"), fetched.headers.get("Shell-Error")];
    assert.ok(ids.every((id) => /^[0-9]+$/.test(id)) && ids[0] !== ids[1], ids.join());
    assert.equal(internals.callbacks.size, 0);

    // Caller headers are kept; the bridge's own win.
    await internals.invoke("plugin:window|hide", { label: "main" },
                           { headers: { "X-Extra": "1", "Content-Type": "text/plain" } });
    fetched = lastFetch();
    assert.equal(fetched.headers.get("X-Extra"), "1");
    assert.equal(fetched.headers.get("Content-Type"), "application/json");
    assert.equal(fetched.init.body, '{"label":"main"}');

    const replies = [
      [() => jsonReply("true"), "resolves", true],
      [() => new Response("hi", { headers: { "Shell-Response": "ok", "Content-Type": "text/plain,x" } }),
       "resolves", "hi"],
      [() => new Response(new Uint8Array([1, 2]), { headers: { "Shell-Response": "ok" } }),
       "resolves", [1, 2]],
      [() => jsonReply('"Command plugin:window|maximize not allowed by ACL"', "error"),
       "rejects", "Command plugin:window|maximize not allowed by ACL"],
      [() => new Response("only POST and OPTIONS are allowed",
                          { status: 405, headers: { "Content-Type": "text/plain" } }),
       "rejects", "only POST and OPTIONS are allowed"],
    ];
    for (const [makeReply, outcome, expected] of replies) {
      reply = makeReply;
      const settled = await internals.invoke("plugin:window|is_maximized").then(
        (value) => ["resolves", value], (reason) => ["rejects", reason]);
      if (settled[1] instanceof ArrayBuffer) settled[1] = [...new Uint8Array(settled[1])];
      assert.deepEqual(settled, [outcome, expected]);
    }
    assert.equal(internals.callbacks.size, 0);
    assert.equal(sent.messages.length, 0);
    assert.equal(sent.warnings.length, 0);
  )JS");
}

TEST_F(PageInNode, PayloadsAreEncodedByKind) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const bytes = new Uint8Array([1, 2, 255]);
    const list = [1, 2];
    const cases = [
      [bytes, "application/octet-stream", [1, 2, 255]],
      [bytes.buffer, "application/octet-stream", [1, 2, 255]],
      [new Uint16Array([1, 258]).subarray(1), "application/octet-stream", [2, 1]],
      [list, "application/octet-stream", "1,2"],
      [{ data: bytes }, "application/json", '{"data":[1,2,255]}'],
      [{ data: bytes.buffer }, "application/json", '{"data":[1,2,255]}'],
      [{ map: new Map([["a", 1]]) }, "application/json", '{"map":{"a":1}}'],
      [{ item: { __SHELL_TO_IPC_KEY__: () => "converted" } }, "application/json",
       '{"item":"converted"}'],
      [null, "application/json", "null"],
    ];
    for (const [payload, type, body] of cases) {
      await __SHELL_INTERNALS__.invoke("plugin:test|echo", payload);
      assert.equal(lastFetch().headers.get("Content-Type"), type);
      assert.deepEqual(typeof body === "string" ? lastFetch().init.body : bodyBytes(lastFetch()),
                       body);
    }
  )JS");
}

TEST_F(PageInNode, UnreadableReplySwitchesToScriptMessagesForGood) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const internals = __SHELL_INTERNALS__;
    reply = () => jsonReply("{not json");
    let answer;
    messageReply = () => new Promise((resolve) => { answer = resolve; });
    const result = internals.invoke("plugin:window|is_maximized", { label: "main" },
                                    { headers: new Headers({ "X-Extra": "1" }) });
    await settle();
    assert.equal(sent.warnings.length, 1);
    assert.equal(sent.warnings[0][0],
                 "IPC custom protocol failed, Shell will now use the postMessage interface instead");
    assert.ok(sent.warnings[0][1] instanceof Error);
    assert.equal(sent.messages.length, 1);
    // Posted as [the document's origin, the head with the key, the payload as its own text].
    const [stamp, headText, payloadText] = sent.messages[0];
    assert.equal(stamp, PAGE_ORIGIN);
    const message = JSON.parse(headText);
    assert.deepEqual(Object.keys(message).sort(),
                     ["__SHELL_INVOKE_KEY__", "binary", "callback", "cmd", "contentType", "error",
                      "options"]);
    assert.equal(message.cmd, "plugin:window|is_maximized");
    assert.equal(message.__SHELL_INVOKE_KEY__, KEY);
    // The body and its type as the scheme would have carried them.
    assert.equal(message.contentType, "application/json");
    assert.equal(message.binary, false);
    assert.equal(payloadText, '{"label":"main"}');
    assert.deepEqual(message.options,
                     { headers: [["x-extra", "1"]], customProtocolIpcBlocked: true });
    assert.equal(internals.callbacks.size, 2);

    // The shell's answer is the reply to that very message.
    answer(`${message.callback} json true`);
    assert.equal(await result, true);
    assert.equal(internals.callbacks.size, 0);

    const fetchesBefore = sent.fetches.length;
    internals.invoke("plugin:__SHELL_CHANNEL__|fetch", null);
    assert.equal(sent.fetches.length, fetchesBefore);
    assert.equal(JSON.parse(sent.messages[1][1]).cmd, "plugin:__SHELL_CHANNEL__|fetch");

    // A reply for a callback that is gone only warns.
    internals.runCallback(12345, null);
    assert.match(sent.warnings[1][0], /12345/);
  )JS");
}

// A call on the message path whose head the shell could not read is rejected with the shell's
// text, not left pending.
TEST_F(PageInNode, AnUnreadableAnswerOnTheMessagePathRejectsTheCall) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const internals = __SHELL_INTERNALS__;
    reply = () => jsonReply("{not json");
    messageReply = () => Promise.resolve('console "missing field `cmd`"');
    const result = internals.invoke("plugin:window|is_maximized", { label: "main" })
        .then(() => "resolved", (reason) => reason);
    await settle();
    assert.equal(await result, "missing field `cmd`");
    assert.equal(internals.callbacks.size, 0);
  )JS");
}

// A page may dispatch the request event itself, with anything in it: the bridge world still
// sends only a bridge call, to the shell's scheme, with its own headers over the page's, and
// nothing it hands back carries the key.
TEST_F(PageInNode, RequestEventsFromThePageBecomeOnlyBridgeCalls) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const replies = [];
    document.addEventListener("__shell_bridge_reply__", (event) => replies.push(event.detail));
    const request = (detail) =>
      document.dispatchEvent(new CustomEvent("__shell_bridge_request__", { detail }));
    reply = () => jsonReply('"done"');
    // The shape that once named an address and headers of the page's choosing.
    request("call:" + JSON.stringify({ call: 1, url: "https://elsewhere.test/", callback: "1",
                                       error: "2", contentType: "text/plain", body: "x",
                                       headers: [["X-A", "1"]] }));
    request("call:" + JSON.stringify([2, "plugin:window|hide", 5, 6,
                                      [["Shell-Invoke-Key", "mine"], ["shell-callback", "9"],
                                       ["Content-Type", "text/evil"], ["X-Page", "kept"]],
                                      "application/json", false]) + "\n{}");
    request("call:" + JSON.stringify([3, "https://elsewhere.test/x", 5, 6, [],
                                      "application/json", false]) + "\n{}");
    request("call:" + JSON.stringify([4, "plugin:window|hide", 5, 6, [["Bad Name", "x"]],
                                      "application/json", false]) + "\n{}");
    request("send:" + JSON.stringify(["plugin:window|hide", "x", 6, {}]) + "\n{}");
    for (let i = 0; i < 5; i++) await settle();

    assert.deepEqual(sent.fetches.map((fetched) => fetched.url),
                     ["ipc://localhost/plugin%3Awindow%7Chide",
                      "ipc://localhost/" + encodeURIComponent("https://elsewhere.test/x")]);
    const headers = sent.fetches[0].headers;
    assert.equal(headers.get("Shell-Invoke-Key"), KEY);
    assert.equal(headers.get("Shell-Callback"), "5");
    assert.equal(headers.get("Shell-Error"), "6");
    assert.equal(headers.get("Content-Type"), "application/json");
    assert.equal(headers.get("X-Page"), "kept");
    // An id that is not one sends nothing.
    assert.equal(sent.messages.length, 0);
    // The bad header name rejects call 4 with the engine's reason; no reply shows the key.
    assert.ok(replies.some((detail) => detail.startsWith("4 !json ")), replies.join("\n"));
    assert.equal(replies.length, 3);
    for (const detail of replies) assert.ok(!detail.includes(KEY), detail);
  )JS");
}

// Past a bound a call is rejected at once, before anything is sent, with the shell's own words.
TEST_F(PageInNode, CallsPastABoundAreRejectedBeforeTheyAreSent) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const internals = __SHELL_INTERNALS__;
    reply = () => new Promise(() => {});
    const refusal = (promise) => promise.then(() => "resolved", (reason) => reason);
    // Its JSON text is two bytes longer than the limit; "é" takes two bytes as UTF-8.
    assert.equal(await refusal(internals.invoke("plugin:probe|echo", "x".repeat(1048575))),
                 "payload larger than 1048576 bytes");
    assert.equal(await refusal(internals.invoke("plugin:probe|echo", "é".repeat(524288))),
                 "payload larger than 1048576 bytes");
    assert.equal(sent.fetches.length, 0);
    internals.invoke("plugin:probe|echo", "x".repeat(1048574));
    await settle();
    assert.equal(sent.fetches.length, 1);

    for (let i = 1; i < 2048; i++) internals.invoke("plugin:window|is_maximized");
    await settle();
    assert.equal(sent.fetches.length, 2048);
    assert.equal(await refusal(internals.invoke("plugin:window|is_maximized")),
                 "more than 2048 calls in flight");
    assert.equal(sent.fetches.length, 2048);

    // A text handed to ipc.postMessage past the message limit goes nowhere.
    const errors = [];
    console.error = (...args) => errors.push(args.join(" "));
    ipc.postMessage("x".repeat(1114113));
    await settle();
    assert.equal(sent.messages.length, 0);
    assert.deepEqual(errors, ["message longer than 1114112 bytes"]);
  )JS");
}

// The page's own headers and the bytes in flight are bounded before anything is sent too; the
// headers the engine writes itself do not count.
TEST_F(PageInNode, HeadersAndBytesInFlightAreBoundedBeforeTheyAreSent) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const internals = __SHELL_INTERNALS__;
    reply = () => new Promise(() => {});
    const refusal = (promise) => promise.then(() => "resolved", (reason) => reason);
    assert.equal(await refusal(internals.invoke("plugin:probe|echo", {},
                                                { headers: { "X-Big": "v".repeat(131068) } })),
                 "headers larger than 131072 bytes");
    assert.equal(sent.fetches.length, 0);
    internals.invoke("plugin:probe|echo", {}, { headers: { "X-Big": "v".repeat(131067) } });
    internals.invoke("plugin:probe|echo", {}, { headers: { "Accept": "v".repeat(200000) } });
    await settle();
    assert.equal(sent.fetches.length, 2);

    // 16 MiB in all may be in flight, and not a byte more: 131,076 bytes are (the header of the
    // first call and the two payloads "{}"), fifteen payloads of 1 MiB and one of 917,500 bytes
    // make it 16,777,216.
    const mebibyte = "x".repeat(1048574);
    for (let i = 0; i < 15; i++) internals.invoke("plugin:probe|echo", mebibyte);
    internals.invoke("plugin:probe|echo", "x".repeat(917498));
    await settle();
    assert.equal(sent.fetches.length, 18);
    assert.equal(await refusal(internals.invoke("plugin:probe|echo", "")),
                 "more than 16777216 bytes of calls in flight");
    assert.equal(sent.fetches.length, 18);

    // An empty reply to a script message (a refused one) reaches nobody.
    const replies = [];
    document.addEventListener("__shell_bridge_reply__", (event) => replies.push(event.detail));
    messageReply = () => Promise.resolve(undefined);
    ipc.postMessage("{}");
    await settle();
    assert.deepEqual(replies, []);
  )JS");
}

TEST_F(PageInNode, EventsReachListenersUntilTheyUnlisten) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    reply = () => jsonReply("7");
    const received = [];
    const stop = await __SHELL__.event.listen("shell://focus", (event) => received.push(event));
    const listen = JSON.parse(lastFetch().init.body);
    assert.equal(commandOf(lastFetch()), "plugin:event|listen");
    assert.deepEqual(listen.target, { kind: "Any" });

    // What the shell evaluates when it registers the listener, then when it delivers.
    ((window.__internal_unstable_listeners_object_id__ ??= {})["shell://focus"] ??= {})[7] =
      { handlerId: listen.handler };
    __internal_unstable_listeners_function_id__({ event: "shell://focus", payload: 1 }, [7, 8]);
    __internal_unstable_listeners_function_id__({ event: "other", payload: 2 }, [7]);
    assert.deepEqual(received, [{ event: "shell://focus", payload: 1, id: 7 }]);

    reply = () => jsonReply("null");
    await stop();
    assert.equal(commandOf(lastFetch()), "plugin:event|unlisten");
    assert.equal(lastFetch().init.body, '{"event":"shell://focus","eventId":7}');
    assert.deepEqual(__internal_unstable_listeners_object_id__["shell://focus"], {});
    assert.ok(!__SHELL_INTERNALS__.callbacks.has(listen.handler));
    __internal_unstable_listeners_function_id__({ event: "shell://focus", payload: 3 }, [7]);
    assert.equal(received.length, 1);

    // A refused listen leaves no callback behind.
    reply = () => jsonReply('"Command plugin:event|listen not allowed by ACL"', "error");
    await assert.rejects(__SHELL__.event.listen("x", () => {}));
    assert.equal(__SHELL_INTERNALS__.callbacks.size, 0);
  )JS");
}

TEST_F(PageInNode, PageApiAddressesItsOwnWindow) {
  PageScriptInputs inputs = product_inputs();
  inputs.window_label = "ma\"in</script>";
  run(assemble_page_scripts(inputs), R"JS(
    const label = "ma\"in</script>";
    const handle = __SHELL__.window.getCurrentWindow();
    assert.equal(sent.fetches.length, 0);
    const methods = [["close", "close"], ["hide", "hide"], ["isMaximized", "is_maximized"],
                     ["minimize", "minimize"], ["startDragging", "start_dragging"],
                     ["toggleMaximize", "toggle_maximize"]];
    for (const [method, command] of methods) {
      await handle[method]();
      assert.equal(commandOf(lastFetch()), "plugin:window|" + command);
      assert.deepEqual(JSON.parse(lastFetch().init.body), { label });
    }

    const state = __SHELL__.windowState;
    assert.equal(state, window.__SHELL_PLUGIN_WINDOW_STATE__);
    assert.equal(state.StateFlags.ALL, 63);
    assert.throws(() => { __SHELL__.windowState = null; }, TypeError);
    await state.restoreStateCurrent(state.StateFlags.SIZE | state.StateFlags.POSITION);
    assert.equal(commandOf(lastFetch()), "plugin:window-state|restore_state");
    assert.deepEqual(JSON.parse(lastFetch().init.body), { label, flags: 3 });
    await state.filename();
    assert.equal(commandOf(lastFetch()), "plugin:window-state|filename");
    assert.equal(lastFetch().init.body, "{}");

    assert.equal(__SHELL__.path.join("/a/b", "../c", "./d"), "/a/c/d");
  )JS");
}

TEST_F(PageInNode, DragRegionsFollowTheMarkedElements) {
  run(assemble_page_scripts(product_inputs()), R"JS(
    const pointer = documentListeners.filter(({ type }) => !type.startsWith("__shell_bridge"));
    assert.equal(pointer.length, 1);
    const [{ type, listener, options }] = pointer;
    assert.equal(type, "mousedown");
    assert.deepEqual(options, { capture: false, passive: false });

    const el = (tag, attributes) => new HTMLElement(tag, attributes);
    const deep = () => el("DIV", { "data-shell-drag-region": "deep" });
    const drag = "plugin:window|start_dragging";
    const toggle = "plugin:window|internal_toggle_maximize";
    // Each path runs from the press target outwards; document and window end every path.
    const cases = [
      ["plain region", [deep()], 0, 1, drag],
      ["double press", [deep()], 0, 2, toggle],
      ["triple press", [deep()], 0, 3, null],
      ["middle button", [deep()], 1, 1, null],
      ["right button", [deep()], 2, 1, null],
      ["no region", [el("DIV"), el("BODY")], 0, 1, null],
      ["button in deep", [el("BUTTON"), deep()], 0, 1, null],
      ["marked button in deep", [el("BUTTON", { "data-shell-drag-region": "" }), deep()], 0, 1, drag],
      ["child of self region", [el("SPAN"), el("DIV", { "data-shell-drag-region": "" })], 0, 1, null],
      ["self region itself", [el("DIV", { "data-shell-drag-region": "true" })], 0, 1, drag],
      ["false in deep", [el("DIV", { "data-shell-drag-region": "false" }), deep()], 0, 1, null],
      ["inside false in deep",
       [el("SPAN"), el("DIV", { "data-shell-drag-region": "false" }), deep()], 0, 1, null],
      ["tabindex 0", [el("SPAN", { tabindex: "0" }), deep()], 0, 1, null],
      ["tabindex -1", [el("SPAN", { tabindex: "-1" }), deep()], 0, 1, drag],
      ["contenteditable false", [el("DIV", { contenteditable: "false" }), deep()], 0, 1, drag],
      ["contenteditable empty", [el("DIV", { contenteditable: "" }), deep()], 0, 1, null],
      ["role button", [el("DIV", { role: "button" }), deep()], 0, 1, null],
      ["role presentation", [el("DIV", { role: "presentation" }), deep()], 0, 1, drag],
      ["other value", [el("DIV", { "data-shell-drag-region": "maybe" }), deep()], 0, 1, drag],
      ["svg in deep", [{ tagName: "svg" }, deep()], 0, 1, drag],
      ["deep inside false", [deep(), el("DIV", { "data-shell-drag-region": "false" })], 0, 1, drag],
      ["label in deep", [el("LABEL"), deep()], 0, 1, null],
    ];
    for (const [name, path, button, detail, expected] of cases) {
      const calls = { prevented: 0, stopped: 0 };
      const event = {
        button, detail,
        composedPath: () => [...path, globalThis.document, window],
        preventDefault: () => calls.prevented++,
        stopImmediatePropagation: () => calls.stopped++,
      };
      const before = sent.fetches.length;
      listener(event);
      const commands = sent.fetches.slice(before).map(commandOf);
      assert.deepEqual(commands, expected ? [expected] : [], name);
      assert.deepEqual(calls, expected ? { prevented: 1, stopped: 1 } : { prevented: 0, stopped: 0 },
                       name);
      if (expected) assert.equal(sent.fetches[sent.fetches.length - 1].init.body, "{}", name);
    }
  )JS");
}

}  // namespace
}  // namespace bc
