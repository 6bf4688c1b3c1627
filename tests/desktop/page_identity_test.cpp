// Who is calling, tried the way a hostile page would in the real engine: a page that sends itself
// through a redirect to the service while it keeps calling, a page that hands the bridge's world
// a request of its own making, a flood of script messages, replies for a page that is gone, and
// the shell's own page as a caller of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "bridge/script_assembly.hpp"
#include "bridge_probe_plugin.hpp"
#include "desktop.hpp"
#include "js_text.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

std::string html(const std::string& title, const std::string& script = "") {
  return "<!doctype html><html><head><title>" + title + "</title><script>" + script +
         "</script></head><body>" + title + "</body></html>";
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Private_Dirty of this process in kB (not the engine's own processes).
long private_dirty_kb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Private_Dirty:", 0) == 0) return std::stol(line.substr(14));
  }
  ADD_FAILURE() << "no Private_Dirty in /proc/self/smaps_rollup";
  return 0;
}

// A port that nothing listens on (for as long as nobody else takes it).
unsigned free_port() {
  LocalServer probe;
  return probe.port();
}

// Standard error of this process goes to a file while the object lives.
class StderrCapture {
 public:
  StderrCapture() : path_(scratch_dir("stderr") + "/captured") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  std::string text() const {
    std::fflush(stderr);
    return read_file(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// The service is the start page's origin (127.0.0.1); the foreign site is another server under
// another name (localhost), with no grant.
class PageIdentityTest : public ::testing::Test {
 protected:
  void start() {
    service_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, html("service")});
    app_ = make_probe_app(service_.url("/index.html"));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  std::string foreign_url(const std::string& path) const {
    return "http://localhost:" + std::to_string(foreign_.port()) + path;
  }

  Json js(const std::string& script, Millis timeout = 10s) {
    return app_->eval_js("main", script, timeout);
  }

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

  bool window_state_changed() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(app_->window()->window));
    const auto state = window ? gdk_window_get_state(window) : GdkWindowState(0);
    return (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)) != 0 ||
           !gtk_widget_get_visible(GTK_WIDGET(app_->window()->window));
  }

  LocalServer service_;
  LocalServer foreign_;
  std::unique_ptr<TestApp> app_;
};

// The foreign page calls the window commands every 15 ms and keeps a tally of the answers in
// its title (its requests stop once it sends the view elsewhere, its title does not): granted
// answers, refusals, and when the last answered call was made. It sends the view to an address
// of its own that redirects to the service, whose page takes 2.5 s to answer: all that while the
// old document runs and the view names the service.
constexpr const char* kRedirectingPage = R"JS(
window.startCalls = () => {
  const I = window.__SHELL_INTERNALS__;
  const commands = ['plugin:window|is_maximized', 'plugin:window|toggle_maximize',
                    'plugin:window|minimize'];
  const tally = {granted: 0, refused: 0, other: 0, last: 0};
  let n = 0;
  setInterval(() => {
    const cmd = commands[n++ % commands.length];
    const sent = Date.now();
    I.invoke(cmd, {label: 'main'}).then(() => tally.granted++, (e) => {
      if (String(e) === `Command ${cmd} not allowed by ACL`) tally.refused++; else tally.other++;
    }).then(() => {
      tally.last = Math.max(tally.last, sent);
      document.title = JSON.stringify(tally);
    });
  }, 15);
  return true;
};
)JS";

class RedirectTest : public PageIdentityTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RedirectTest, AForeignPageLeavingForTheServiceNeverActsWithItsGrants) {
  const bool message_path = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  service_.route("/slow.html", [](const RecordedRequest&) {
    std::this_thread::sleep_for(2500ms);
    return Response{200, "text/html; charset=utf-8", {}, html("service, late")};
  });
  const std::string slow_service = service_.url("/slow.html");
  foreign_.route("/page.html",
                 Response{200, "text/html; charset=utf-8", {}, html("foreign", kRedirectingPage)});
  foreign_.route("/redirect", Response{302, "text/plain", {{"Location", slow_service}}, ""});
  ASSERT_NO_FATAL_FAILURE(navigate(foreign_url("/page.html")));
  if (message_path) block_scheme();

  js("startCalls()");
  // The tally as the old document last showed it; the service's title is no tally.
  Json tally = Json::object();
  const auto read_tally = [&] {
    const char* title = webkit_web_view_get_title(app_->webview());
    auto parsed = parse_json(title ? title : "");
    if (parsed && parsed->is_object()) tally = *parsed;
  };
  ASSERT_TRUE(app_->pump_until([&] { return read_tally(), tally.value("refused", 0) >= 3; }))
      << "the foreign page's calls were not answered";
  js("(location.href = " + js_string(foreign_url("/redirect")) + ", 0)");
  long long switched_at = 0;
  bool changed = false;
  const bool arrived = app_->pump_until(
      [&] {
        changed = changed || window_state_changed();
        const char* uri = webkit_web_view_get_uri(app_->webview());
        if (uri && uri == slow_service && switched_at == 0) switched_at = now_ms();
        read_tally();
        return switched_at != 0 && !webkit_web_view_is_loading(app_->webview());
      },
      30s);
  ASSERT_TRUE(arrived) << "the service's page did not load";
  std::cout << "the foreign page's tally: " << tally << ", the view named the service from "
            << switched_at << "\n";
  EXPECT_FALSE(changed) << "the foreign page changed the window's state";
  EXPECT_EQ(tally["granted"], 0);
  EXPECT_EQ(tally["other"], 0);
  // Calls made while the view already named the service were answered, as the foreign page's.
  EXPECT_GT(tally["last"].get<long long>(), switched_at)
      << "no call was answered while the view named the service";
  EXPECT_FALSE(window_state_changed());
  // The service's page that follows is served as the service.
  EXPECT_EQ(invoke("plugin:window|is_maximized", "{label: 'main'}"), Json({{"ok", false}}));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RedirectTest, ::testing::Values(false, true),
                         [](const auto& param_info) {
                           return param_info.param ? "Message" : "Scheme";
                         });

// A page hands the bridge's world requests of its own making: the old shape with an address and
// headers, and a command that is an address. Nothing goes anywhere but the shell's scheme, and
// no event the page can read carries the key, even under the page's own connect-src policy.
TEST_F(PageIdentityTest, ARequestEventOfThePagesMakingReachesOnlyTheShell) {
  ASSERT_NO_FATAL_FAILURE(start());
  foreign_.route("/echo", [](const RecordedRequest& request) {
    std::string headers;
    for (const auto& [name, value] : request.headers) headers += name + ": " + value + "\n";
    return Response{200, "text/plain", {{"Access-Control-Allow-Origin", "*"}}, headers};
  });
  service_.route("/strict.html", Response{200,
                                          "text/html; charset=utf-8",
                                          {{"Content-Security-Policy", "connect-src 'self'"}},
                                          html("strict")});
  ASSERT_NO_FATAL_FAILURE(navigate(service_.url("/strict.html")));
  foreign_.clear_requests();
  const std::string echo = foreign_url("/echo");
  const Json seen = js("(async () => { const ECHO = " + js_string(echo) + ";" + R"JS(
    const replies = [];
    document.addEventListener('__shell_bridge_reply__', (e) => replies.push(String(e.detail)));
    const request = (detail) =>
        document.dispatchEvent(new CustomEvent('__shell_bridge_request__', {detail}));
    request('call:' + JSON.stringify({call: 1, url: ECHO, callback: '1', error: '2',
        contentType: 'text/plain', binary: false, body: 'x', headers: [['X-A', '1']]}));
    request('call:' + JSON.stringify([2, ECHO, 3, 4, [['Shell-Invoke-Key', 'mine']],
        'application/json', false]) + '\n{}');
    request('call:' + JSON.stringify([3, 'plugin:window|is_maximized', 3, 4,
        [['Shell-Callback', '9'], ['X-Page', '1']], 'application/json', false]) + '\n{}');
    const blocked = await fetch(ECHO).then(() => 'sent', () => 'blocked');
    for (let i = 0; i < 100 && replies.length < 2; i++) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return {replies: replies.sort(), blocked};
  })())JS");
  EXPECT_EQ(seen["blocked"], "blocked");
  // The command that is an address goes to the shell as a command it does not know; the real
  // command is answered as usual.
  ASSERT_EQ(seen["replies"].size(), 2u) << seen;
  EXPECT_EQ(seen["replies"][0], "2 !json \"Command " + echo + " not found\"");
  EXPECT_EQ(seen["replies"][1], "3 json false");
  for (const auto& reply : seen["replies"]) {
    EXPECT_EQ(reply.get<std::string>().find(app_->app().invoke_key()), std::string::npos);
  }
  EXPECT_TRUE(foreign_.requests().empty()) << foreign_.requests().front().path;
}

// A foreign page posts 4 MiB texts through ipc.postMessage as fast as it can, mixed with texts
// just within the limit: the bridge's world turns the first away unsent and lets only so many of
// the others be in flight, so the shell's memory stays within its bound, and a granted call right
// after is answered.
TEST_F(PageIdentityTest, AFloodOfLargeScriptMessagesLeavesTheShellBoundedAndServing) {
  ASSERT_NO_FATAL_FAILURE(start());
  foreign_.route("/page.html", Response{200, "text/html; charset=utf-8", {}, html("flood")});
  ASSERT_NO_FATAL_FAILURE(navigate(foreign_url("/page.html")));
  const long before = private_dirty_kb();
  const std::string flood = R"JS((async () => {
    const errors = [];
    console.error = (...a) => errors.push(a.map(String).join(' '));
    const big = 'x'.repeat(4 * 1024 * 1024);
    const within = 'y'.repeat(1024 * 1024);
    let sent = 0;
    // 1,200 texts, 20 at a time with only a task's pause between: three of four over the limit.
    while (sent < 1200) {
      for (let i = 0; i < 20; i++, sent++) ipc.postMessage(sent % 4 ? big : within);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    return {sent, refusedUnsent: errors.filter((e) => e.startsWith('message longer')).length};
  })())JS";
  const Json result = js(flood, 120s);
  long peak = private_dirty_kb();
  // What reached the shell is answered (as unreadable) and let go.
  app_->pump_until([&] { return (peak = std::max(peak, private_dirty_kb()), false); }, 2s);
  std::cout << "flood: " << result << "; shell Private_Dirty " << before << " kB before, peak "
            << peak << " kB\n";
  // Every text over the limit was turned away before it left the page.
  EXPECT_EQ(result["refusedUnsent"], 900);
  EXPECT_LT(peak - before, 64 * 1024);
  ASSERT_NO_FATAL_FAILURE(navigate(service_.url("/index.html")));
  EXPECT_EQ(invoke("plugin:window|is_maximized", "{label: 'main'}"), Json({{"ok", false}}));
}

// A page calls over script messages and leaves for another page of its origin before the answer
// comes: the answer runs in no other document.
TEST_F(PageIdentityTest, AnAnswerForAPageThatLeftRunsInNoOtherDocument) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string watch = R"JS(
    window.strays = [];
    const warn = console.warn;
    console.warn = (...a) => { strays.push(a.map(String).join(' ')); warn.apply(console, a); };
  )JS";
  service_.route("/next.html", Response{200, "text/html; charset=utf-8", {}, html("next", watch)});
  block_scheme();
  const int answered = ProbePlugin::late_answers();
  js("(window.__SHELL_INTERNALS__.invoke('plugin:probe|later', {ms: 1500}), "
     "location.href = " +
     js_string(service_.url("/next.html")) + ", 0)");
  ASSERT_TRUE(app_->pump_until([&] {
    const char* uri = webkit_web_view_get_uri(app_->webview());
    return uri && uri == service_.url("/next.html") && !webkit_web_view_is_loading(app_->webview());
  }));
  ASSERT_TRUE(app_->pump_until([&] { return ProbePlugin::late_answers() > answered; }, 10s));
  // An answer of the new page's own, on the same path, comes after anything the shell sent the
  // view before it.
  block_scheme();
  EXPECT_EQ(invoke("plugin:probe|echo", "{after: 1}"), Json({{"ok", {{"after", 1}}}}));
  EXPECT_EQ(js("strays.filter((s) => s.includes('callback id'))"), Json::array())
      << "an answer ran in the page that did not ask";
}

// An over-deep and an over-large payload are rejected on both paths, with the same text.
TEST_F(PageIdentityTest, RefusedPayloadsRejectAlikeOnBothPaths) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto refusals = [&] {
    return Json::array({
        invoke("plugin:probe|echo", "{a: JSON.parse('['.repeat(200) + ']'.repeat(200))}"),
        invoke("plugin:probe|echo", "'x'.repeat(1024 * 1024)"),
        invoke("plugin:probe|echo", "{s: 'a\\uD800b'}"),
    });
  };
  const Json scheme = refusals();
  EXPECT_EQ(scheme, Json::array({
                        {{"err", "nesting deeper than 128 levels at line 1 column 133"}},
                        {{"err", "payload larger than 1048576 bytes"}},
                        {{"ok",
                          {{"s",
                            "a\xEF\xBF\xBD"
                            "b"}}}},
                    }));
  block_scheme();
  EXPECT_EQ(refusals(), scheme);
}

// The shell's page after a failed navigation to another site's address: its buttons and its
// title bar work on the first call, as a caller of its own, and nothing is refused.
class ShellPageTest : public PageIdentityTest {
 protected:
  void show_shell_page() {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto windows = windows_of_pid(getpid());
    ASSERT_EQ(windows.size(), 1u);
    xid_ = windows[0];
    capture_ = std::make_unique<StderrCapture>();
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
    webkit_web_view_load_uri(app_->webview(), unreachable.c_str());
    ASSERT_TRUE(app_->pump_until(
        [&] {
          try {
            return js("location.origin === 'shell://localhost' && document.readyState === "
                      "'complete'",
                      1s) == true;
          } catch (const std::exception&) {
            return false;
          }
        },
        20s));
    // What the page half hands its bridge and gets back, as the page sees it go by.
    js(R"JS((window.calls = [], window.answers = [],
      document.addEventListener('__shell_bridge_request__', (e) => calls.push(String(e.detail))),
      document.addEventListener('__shell_bridge_reply__', (e) => answers.push(String(e.detail))),
      0))JS");
  }

  XWindow xid_ = 0;
  std::unique_ptr<StderrCapture> capture_;
};

TEST_F(ShellPageTest, ItsTitleBarMovesTheWindowWithThePointer) {
  if (g_strcmp0(g_getenv("GDK_BACKEND"), "wayland") == 0) GTEST_SKIP() << "pointer input needs X11";
  ASSERT_NO_FATAL_FAILURE(show_shell_page());
  const auto before = window_geometry(xid_);
  ASSERT_TRUE(before);
  // In the title bar, clear of its buttons at the right end.
  const int x = before->x + 400;
  const int bar_y = before->y + 19;
  mouse_move(x, bar_y);
  app_->pump_for(200ms);
  mouse_down(1);
  app_->pump_for(200ms);
  // The press starts the move; the window follows the pointer from its first step on.
  mouse_move(x + 6, bar_y + 4);
  ASSERT_TRUE(app_->pump_until(
      [&] {
        return js("answers.some((a) => calls.some((c) => c.includes('start_dragging') && "
                  "a.startsWith(JSON.parse(c.slice(5, c.indexOf('\\n')))[0] + ' ')))") == true;
      },
      10s))
      << js("[calls, answers]");
  EXPECT_EQ(js("answers.filter((a) => a.includes('!'))"), Json::array());
  for (int step = 1; step <= 10; ++step) {
    mouse_move(x + 6 + step * 12, bar_y + 4 + step * 7);
    app_->pump_for(30ms);
  }
  mouse_up(1);
  Geometry expected = *before;
  expected.x += 126;
  expected.y += 74;
  EXPECT_TRUE(app_->pump_until([&] { return window_geometry(xid_) == expected; }, 5s))
      << "now " << *window_geometry(xid_) << ", expected " << expected;
  EXPECT_EQ(capture_->text().find("bridge"), std::string::npos) << capture_->text();
}

TEST_F(ShellPageTest, ItsCloseButtonEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(show_shell_page());
  // Only what its buttons and title bar need: not hiding the window, say.
  EXPECT_EQ(invoke("plugin:window|hide", "{label: 'main'}"),
            Json({{"err", "Command plugin:window|hide not allowed by ACL"}}));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app_->window()->window)));
  // Not awaited: the page goes with the window.
  webkit_web_view_evaluate_javascript(app_->webview(), "document.getElementById('close').click()",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(app_->pump_until([&] { return app_->ended(); }, 10s));
  EXPECT_EQ(app_->finish(), 0);
  EXPECT_EQ(capture_->text().find("bridge"), std::string::npos) << capture_->text();
}

}  // namespace
}  // namespace bc::test
