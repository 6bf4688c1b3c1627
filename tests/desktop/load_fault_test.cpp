// The shell under load and under faults: many calls from a page, a window closed while calls are
// in flight, a session bus that dies, a state file that cannot be written at exit, and requests
// and script messages that no well-behaved page would send.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "bridge_probe_plugin.hpp"
#include "desktop.hpp"
#include "js_text.hpp"
#include "local_server.hpp"
#include "offline_proxy.hpp"
#include "program.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

constexpr char kIdentifier[] = "com.kestrelway.trendcraft.desktop";
constexpr char kStateFileName[] = ".window-state.json";
// What "within a few MB" means for the shell's own memory after a long run.
constexpr long kMemoryGrowthLimitKb = 8 * 1024;

// Helpers every test page carries. `errors` collects console errors (the shell's answer to a
// malformed script message); `raw` sends a request on the scheme by hand; `postOnMessagePath`
// makes a call over script messages that may use the callback channel, cleaning up both of its
// callbacks as invoke() does.
constexpr const char* kHelpers = R"JS(
window.errors = [];
const error = console.error;
console.error = (...args) => { errors.push(args.map(String).join(' ')); error.apply(console, args); };
window.raw = (method, path, headers, body) =>
  fetch('ipc://localhost/' + path, {method, headers, body}).then(
    async (r) => ({status: r.status, type: r.headers.get('Content-Type'),
                   response: r.headers.get('Shell-Response'), body: await r.text()}),
    (e) => ({failed: String(e)}));
window.postOnMessagePath = (key, cmd, payload) => new Promise((resolve, reject) => {
  const I = window.__SHELL_INTERNALS__;
  const ok = I.transformCallback((value) => { I.unregisterCallback(err); resolve(value); }, true);
  const err = I.transformCallback((value) => { I.unregisterCallback(ok); reject(value); }, true);
  window.ipc.postMessage(JSON.stringify(
      {cmd, callback: ok, error: err, payload, options: {headers: {}},
       __SHELL_INVOKE_KEY__: key}));
});
)JS";

std::string page() {
  return std::string("<!doctype html><html><head><title>load</title><script>") + kHelpers +
         "</script></head><body>load</body></html>";
}

// A line of /proc/self/smaps_rollup in kB: this process only, not the web engine's processes.
long own_memory_kb(const std::string& field) {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  ADD_FAILURE() << "no " << field << " in /proc/self/smaps_rollup";
  return 0;
}

struct Memory {
  long rss_kb = own_memory_kb("Rss");
  long private_dirty_kb = own_memory_kb("Private_Dirty");
};

std::ostream& operator<<(std::ostream& out, const Memory& memory) {
  return out << "Rss " << memory.rss_kb << " kB, Private_Dirty " << memory.private_dirty_kb
             << " kB";
}

// The shell's own memory after the run is within a few MB of what it was before.
void expect_flat(const Memory& before, const Memory& after) {
  std::cout << "memory before: " << before << "; after: " << after << "\n";
  EXPECT_LT(after.private_dirty_kb - before.private_dirty_kb, kMemoryGrowthLimitKb);
  EXPECT_LT(after.rss_kb - before.rss_kb, kMemoryGrowthLimitKb);
}

class PageLoadTest : public ::testing::Test {
 protected:
  void start() {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, page()});
    app_ = make_probe_app(server_.url("/index.html"));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  Json js(const std::string& script, Millis timeout = 10s) {
    return app_->eval_js("main", script, timeout);
  }

  // Runs the page's calls numbered [from, to) with `run`, a script that fills `bad` with the
  // numbers whose promise rejected or settled with a wrong value and keeps `window.loadAt` at
  // the call it has reached. The loop meanwhile blocks for events as the program's own loop
  // does (the helpers' polling pump would put a sleep into every round trip), and looks at the
  // page's progress every few seconds: the run fails when it stalls, however slow the machine.
  void run_calls(const std::string& run, int from, int to) {
    js("(window.loadDone = null, window.loadAt = " + std::to_string(from) +
       ", (async (from, to) => { const bad = []; " + run + " return bad; })(" +
       std::to_string(from) + ", " + std::to_string(to) +
       ").then((bad) => { window.loadDone = {bad: bad.slice(0, 20), count: bad.length}; }, "
       "(e) => { window.loadDone = {error: String(e)}; }), true)");
    constexpr auto kStall = 60s;
    auto last_progress = std::chrono::steady_clock::now();
    Json reached = from;
    Json done;
    while ((done = js("window.loadDone")).is_null()) {
      if (Json at = js("window.loadAt"); at != reached) {
        reached = at;
        last_progress = std::chrono::steady_clock::now();
      }
      ASSERT_LT(std::chrono::steady_clock::now() - last_progress, kStall)
          << "calls " << from << " to " << to << " stalled at " << reached.dump();
      ASSERT_TRUE(iterate_blocking_for(2s)) << "the run loop ended";
    }
    EXPECT_EQ(done, Json({{"bad", Json::array()}, {"count", 0}}))
        << "calls " << from << " to " << to;
  }

  // Whether the loop is still running after `duration` of blocking iterations.
  bool iterate_blocking_for(Millis duration) {
    bool due = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(duration.count()),
        +[](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &due);
    while (!due) {
      if (!app_->app().iterate(true)) {
        g_source_remove(timer);
        return false;
      }
    }
    return true;
  }

  int page_callbacks() { return js("window.__SHELL_INTERNALS__.callbacks.size").get<int>(); }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

// One call after the other, each awaited: every one settles with its own value.
constexpr const char* kSequential = R"JS(
  const I = window.__SHELL_INTERNALS__;
  for (let i = from; i < to; i++) {
    window.loadAt = i;
    try {
      const v = await I.invoke('plugin:probe|echo', {i});
      if (v.i !== i) bad.push(i);
    } catch (e) { bad.push(i); }
  }
)JS";

TEST_F(PageLoadTest, HundredThousandSequentialInvokesSettleAndMemoryStaysFlat) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A first round lets caches, thread pools and allocator arenas reach their working size.
  ASSERT_NO_FATAL_FAILURE(run_calls(kSequential, 0, 2'000));
  const int callbacks_before = page_callbacks();
  const Memory before;

  ASSERT_NO_FATAL_FAILURE(run_calls(kSequential, 0, 100'000));

  const Memory after;
  expect_flat(before, after);
  EXPECT_EQ(page_callbacks(), callbacks_before);
}

// A thousand calls at a time. Ten calls of each thousand take the message path with replies
// large enough to wait in the channel data store until the page fetches them.
constexpr const char* kBatched = R"JS(
  const I = window.__SHELL_INTERNALS__;
  const big = 'b'.repeat(9000);
  for (let start = from; start < to; start += 1000) {
    window.loadAt = start;
    const calls = [];
    for (let i = start; i < Math.min(start + 1000, to); i++) {
      const call = i % 100 === 0
          ? postOnMessagePath(window.key, 'plugin:probe|echo', {i, big})
                .then((v) => v.i === i && v.big === big)
          : I.invoke('plugin:probe|echo', {i}).then((v) => v.i === i);
      calls.push(call.then((right) => { if (!right) bad.push(i); }, () => bad.push(i)));
    }
    await Promise.all(calls);
  }
)JS";

TEST_F(PageLoadTest, HundredThousandInvokesAThousandAtATimeSettleAndMemoryStaysFlat) {
  ASSERT_NO_FATAL_FAILURE(start());
  js("window.key = " + js_string(app_->app().invoke_key()));
  // Longer than the sequential warm-up: what the shell's process holds for script messages and
  // their replies reaches its working size only after some hundred messages. After 20 the run
  // still grew by 5-10 MB; with twice the share of messages it grew by nothing, so that growth
  // was warming up, not a leak.
  ASSERT_NO_FATAL_FAILURE(run_calls(kBatched, 0, 20'000));
  const int callbacks_before = page_callbacks();
  const Memory before;
  const std::uint64_t fetches_before = CountingChannelPlugin::fetches();

  ASSERT_NO_FATAL_FAILURE(run_calls(kBatched, 0, 100'000));

  const Memory after;
  expect_flat(before, after);
  EXPECT_EQ(page_callbacks(), callbacks_before);
  // Every large reply went through the store and was taken out again by the page's fetch: one
  // left behind per call would fill the store's bound of 256 long before the thousandth, and
  // the calls after that would fail.
  EXPECT_EQ(CountingChannelPlugin::fetches() - fetches_before, 1'000u);
}

TEST_F(PageLoadTest, ClosingTheWindowWithAThousandGettersInFlightEndsTheRunCleanly) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Sent without waiting for any answer: the close races the getters (answered on the main
  // thread) and echoes (answered from worker threads).
  webkit_web_view_evaluate_javascript(app_->webview(), R"JS({
    const I = window.__SHELL_INTERNALS__;
    for (let i = 0; i < 1000; i++) {
      I.invoke('plugin:window|is_maximized');
      I.invoke('plugin:probe|echo', {i});
    }
    I.invoke('plugin:window|close');
  })JS",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(app_->pump_until([&] { return app_->ended(); }, 120s))
      << "the run loop did not end after the page closed its window";
  EXPECT_EQ(app_->finish(), 0);
}

TEST_F(PageLoadTest, MalformedSchemeRequestsAreAnsweredAndTheNextCallIsServed) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string key = js_string(app_->app().invoke_key());
  const std::string good =
      "'Shell-Invoke-Key': " + key + ", 'Shell-Callback': '1', 'Shell-Error': '2'";
  const std::string json = "'Content-Type': 'application/json', " + good;
  const std::string echo = "'plugin%3Aprobe%7Cecho'";
  const std::string huge = "'9'.repeat(100000)";
  struct Case {
    std::string method;
    std::string path;
    std::string headers;
    std::string body;
    int status;
    std::string text;  // the body of the answer
  };
  const Case cases[] = {
      {"GET", echo, "{" + json + "}", "undefined", 405, "only POST and OPTIONS are allowed"},
      {"PUT", echo, "{" + json + "}", "'{}'", 405, "only POST and OPTIONS are allowed"},
      {"DELETE", echo, "{" + json + "}", "undefined", 405, "only POST and OPTIONS are allowed"},
      {"PATCH", echo, "{" + json + "}", "'{}'", 405, "only POST and OPTIONS are allowed"},
      {"POST", echo, "{}", "'{}'", 500, "missing Shell-Invoke-Key header"},
      {"POST", echo, "{'Content-Type': 'application/json', 'Shell-Invoke-Key': " + key + "}",
       "'{}'", 500, "missing Shell-Callback header"},
      {"POST", echo,
       "{'Content-Type': 'application/json', 'Shell-Invoke-Key': " + key +
           ", 'Shell-Callback': '1'}",
       "'{}'", 500, "missing Shell-Error header"},
      {"POST", echo, "{" + json + ", 'Shell-Callback': " + huge + "}", "'{}'", 500,
       "Shell callback header value must be a numeric string"},
      {"POST", echo, "{" + json + ", 'Shell-Error': '-1'}", "'{}'", 500,
       "Shell error header value must be a numeric string"},
      {"POST", echo, "{" + json + ", 'Content-Type': 'application/' + 'x'.repeat(100000)}", "'{}'",
       500, "content type application/" + std::string(100000, 'x') + " is not implemented"},
      {"POST", echo, "{" + json + ", 'Content-Type': 'not a type'}", "'{}'", 500,
       "unknown content type"},
      // Command names that are not UTF-8: the bad bytes arrive as U+FFFD.
      {"POST", "'plugin%3Aprobe%7Cech%FF'", "{" + json + "}", "'{}'", 200,
       "\"Command plugin:probe|ech\xEF\xBF\xBD not allowed by ACL\""},
      {"POST", "'plugin%3A%C0%AF%7Cecho'", "{" + json + "}", "'{}'", 200,
       "\"Command plugin:\xEF\xBF\xBD\xEF\xBF\xBD|echo not allowed by ACL\""},
      // Headers by the hundred and a very long one reach the command intact.
      {"POST", echo,
       "Object.assign({" + json +
           ", 'X-Long': 'v'.repeat(100000)}, "
           "Object.fromEntries(Array.from({length: 500}, (_, i) => ['X-Extra-' + i, String(i)])))",
       "'[7]'", 200, "[7]"},
  };
  for (const auto& c : cases) {
    const Json answer = js(
        "raw(" + js_string(c.method) + ", " + c.path + ", " + c.headers + ", " + c.body + ")", 30s);
    SCOPED_TRACE(c.method + " " + c.path + " " + c.headers.substr(0, 200));
    ASSERT_TRUE(answer.contains("status")) << answer;
    EXPECT_EQ(answer["status"], c.status);
    EXPECT_EQ(answer["body"], c.text);
    // The shell keeps serving: the next proper call works.
    EXPECT_EQ(js("window.__SHELL_INTERNALS__.invoke('plugin:probe|echo', {after: 1})"),
              Json({{"after", 1}}));
  }

  // Bodies of MB: a broken one is refused with the parser's words, a whole one at the size
  // limit comes back byte for byte, and one over the limit is refused unread, JSON or not.
  const Json broken =
      js("raw('POST', " + echo + ", {" + json + "}, '[' + '1,'.repeat(400000) + '1')", 120s);
  EXPECT_EQ(broken["status"], 500);
  EXPECT_NE(broken["body"].get<std::string>().find(" at line 1 column "), std::string::npos)
      << broken["body"].get<std::string>().substr(0, 300);
  const std::string send_bytes = R"JS(
    (async () => {
      const sent = new Uint8Array(SIZE).map((_, i) => (i * 31 + 7) & 255);
      const r = await fetch('ipc://localhost/plugin%3Aprobe%7Cecho', {method: 'POST',
          headers: {'Content-Type': 'application/octet-stream', )JS" +
                                 good + R"JS(}, body: sent});
      const got = new Uint8Array(await r.arrayBuffer());
      return {status: r.status, response: r.headers.get('Shell-Response'),
              same: got.length === sent.length && got.every((b, i) => b === sent[i]),
              text: r.status === 200 ? '' : new TextDecoder().decode(got)};
    })()
  )JS";
  const auto sized = [&](const std::string& size) {
    std::string script = send_bytes;
    script.replace(script.find("SIZE"), 4, size);
    return js(script, 120s);
  };
  EXPECT_EQ(sized("1024 * 1024"),
            Json({{"status", 200}, {"response", "ok"}, {"same", true}, {"text", ""}}));
  EXPECT_EQ(sized("30 * 1024 * 1024"), Json({{"status", 500},
                                             {"response", nullptr},
                                             {"same", false},
                                             {"text", "payload larger than 1048576 bytes"}}));
  const Json long_json =
      js("raw('POST', " + echo + ", {" + json + "}, '[' + '1,'.repeat(15000000) + '1]')", 120s);
  EXPECT_EQ(long_json["status"], 500);
  EXPECT_EQ(long_json["body"], "payload larger than 1048576 bytes");
  EXPECT_EQ(js("window.__SHELL_INTERNALS__.invoke('plugin:probe|echo', {after: 2})"),
            Json({{"after", 2}}));
}

TEST_F(PageLoadTest, MalformedScriptMessagesGetAConsoleErrorAndTheNextCallIsServed) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string key = js_string(app_->app().invoke_key());
  js("window.key = " + key);
  const std::string messages[] = {
      "'not json'",
      "''",
      "'{}'",
      "'[1, 2, 3]'",
      "'{\"cmd\": \"plugin:probe|echo\"'",
      "JSON.stringify({cmd: 'plugin:probe|echo', callback: 'one', error: 2, payload: {}, "
      "__SHELL_INVOKE_KEY__: " +
          key + "})",
      "JSON.stringify({cmd: 'plugin:probe|echo', callback: 4294967296, error: 2, payload: {}, "
      "__SHELL_INVOKE_KEY__: " +
          key + "})",
      "JSON.stringify({cmd: 7, callback: 1, error: 2, payload: {}, __SHELL_INVOKE_KEY__: " + key +
          "})",
      "'x'.repeat(20 * 1024 * 1024)",
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(message);
    js("(window.errors.length = 0, window.ipc.postMessage(" + message + "), true)", 60s);
    ASSERT_TRUE(app_->pump_until([&] { return js("errors.length") != 0; }, 30s))
        << "no console error for the message";
    EXPECT_EQ(js("errors.length"), 1);
    EXPECT_EQ(js("window.__SHELL_INTERNALS__.invoke('plugin:probe|echo', {after: 1})"),
              Json({{"after", 1}}));
  }

  // A lone surrogate escaped in JSON, as JSON.stringify writes it, reads as U+FFFD: the call
  // gets its ordinary answer rather than none.
  EXPECT_EQ(js(R"JS(new Promise((resolve) => {
    const I = window.__SHELL_INTERNALS__;
    const ok = I.transformCallback((v) => resolve({ok: v}), true);
    const err = I.transformCallback((e) => resolve({err: e}), true);
    window.ipc.postMessage(JSON.stringify({cmd: 'plugin:probe|echo\uD800', callback: ok,
        error: err, payload: {}, __SHELL_INVOKE_KEY__: window.key}));
  }))JS"),
            Json({{"err", "Command plugin:probe|echo\xEF\xBF\xBD not allowed by ACL"}}));

  // A bare lone surrogate in the message text cannot become UTF-8 as it is: the call must not
  // run as the command it names, and the shell answers in one of its two ways.
  const Json answer = js(R"JS((async () => {
    errors.length = 0;
    const I = window.__SHELL_INTERNALS__;
    const call = new Promise((resolve) => {
      const ok = I.transformCallback((v) => resolve({ok: v}), true);
      const err = I.transformCallback((e) => resolve({err: e}), true);
      window.ipc.postMessage('{"cmd": "plugin:probe|echo\uD800", "callback": ' + ok +
          ', "error": ' + err + ', "payload": {}, "__SHELL_INVOKE_KEY__": ' +
          JSON.stringify(window.key) + '}');
    });
    const logged = new Promise((resolve) => {
      const poll = setInterval(() => {
        if (errors.length) { clearInterval(poll); resolve({console: errors[0]}); }
      }, 50);
    });
    return Promise.race([call, logged]);
  })())JS",
                         30s);
  EXPECT_FALSE(answer.contains("ok")) << answer;
  EXPECT_EQ(js("window.__SHELL_INTERNALS__.invoke('plugin:probe|echo', {after: 2})"),
            Json({{"after", 2}}));
}

// The real program with user directories of the test's own.
class RealProgramFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = fresh_user_dirs();
    env_["WAYLAND_DISPLAY"] = "";
    env_.merge(offline_env());
  }

  void launch() {
    program_ = std::make_unique<Program>(env_);
    ASSERT_TRUE(program_->wait_for_window(60s));
  }

  // Closes the window the way a user does and expects a clean end.
  void close_and_expect_exit_zero() { EXPECT_TRUE(program_->close_and_expect_exit_zero(60s)); }

  std::string state_directory() const { return env_.at("XDG_CONFIG_HOME") + "/" + kIdentifier; }
  std::string state_path() const { return state_directory() + "/" + kStateFileName; }

  // A state file the program would never write itself (it writes indented JSON), so any write
  // at exit would show.
  static constexpr const char* kOldState =
      R"({"main":{"width":1000,"height":700,"x":100,"y":90,"prev_x":100,"prev_y":90,)"
      R"("maximized":false,"visible":true,"decorated":false,"fullscreen":false}})";

  void write_old_state() {
    ASSERT_EQ(g_mkdir_with_parents(state_directory().c_str(), 0700), 0);
    GError* error = nullptr;
    ASSERT_TRUE(g_file_set_contents(state_path().c_str(), kOldState, -1, &error)) << error->message;
  }

  // The names in the state directory: the old file and nothing the failed write left behind.
  std::vector<std::string> state_directory_entries() const {
    std::vector<std::string> names;
    if (GDir* dir = g_dir_open(state_directory().c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
      g_dir_close(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Mounts made from here on are this test process's (and its children's) alone, and vanish
  // with it. Needs root.
  static bool private_mounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  Env env_;
  std::unique_ptr<Program> program_;
};

TEST_F(RealProgramFaultTest, GoesOnWhenTheSessionBusDiesAndExitsZeroOnClose) {
  // A bus of this test's own, so that killing it touches nothing else.
  Process bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(pump_until([&] { return bus.out().find('\n') != std::string::npos; }, 30s))
      << bus.err();
  const std::string address = bus.out().substr(0, bus.out().find('\n'));
  env_["DBUS_SESSION_BUS_ADDRESS"] = address;
  ASSERT_NO_FATAL_FAILURE(launch());
  // The program holds its instance name on that bus before the bus goes away.
  const std::string bus_name = std::string(kIdentifier) + ".SingleInstance";
  ASSERT_TRUE(pump_until(
      [&] {
        return run_command({"dbus-send", "--bus=" + address, "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.ListNames"})
                   .out.find(bus_name) != std::string::npos;
      },
      30s));

  bus.kill_now();
  pump_for(3s);
  ASSERT_TRUE(program_->process().running())
      << "the program ended with the bus; stderr: " << program_->process().err();
  EXPECT_TRUE(is_viewable(program_->window()));
  ASSERT_NO_FATAL_FAILURE(close_and_expect_exit_zero());
}

TEST_F(RealProgramFaultTest, AReadOnlyStateDirectoryAtExitLeavesTheOldFileAndExitsZero) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private read-only mount";
  ASSERT_TRUE(private_mounts()) << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(write_old_state());
  // Read-only even for root: a read-only bind mount of the directory over itself.
  const std::string directory = state_directory();
  ASSERT_EQ(::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(close_and_expect_exit_zero());
  EXPECT_EQ(read_file(state_path()), kOldState);
  EXPECT_EQ(state_directory_entries(), std::vector<std::string>{kStateFileName});
}

TEST_F(RealProgramFaultTest, AFullDiskAtExitLeavesTheOldFileAndExitsZero) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  ASSERT_TRUE(private_mounts()) << std::strerror(errno);
  const std::string config = env_.at("XDG_CONFIG_HOME");
  ASSERT_EQ(::mount("tmpfs", config.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
      << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(write_old_state());
  // Fill what is left, so that the next write of a single byte fails.
  {
    std::FILE* filler = std::fopen((config + "/filler").c_str(), "wb");
    ASSERT_TRUE(filler);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    std::FILE* probe = std::fopen((config + "/probe").c_str(), "wb");
    ASSERT_TRUE(probe);
    EXPECT_TRUE(std::fputc('p', probe) == EOF || std::fflush(probe) != 0) << "the disk is not full";
    std::fclose(probe);
    ASSERT_EQ(std::remove((config + "/probe").c_str()), 0);
  }

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(close_and_expect_exit_zero());
  EXPECT_EQ(read_file(state_path()), kOldState);
  EXPECT_EQ(state_directory_entries(), std::vector<std::string>{kStateFileName});
}

}  // namespace
}  // namespace bc::test
