// The shell's own page in place of the service's: what it says for each cause, what it may do over
// the bridge, and how it goes back to the service by itself. Read back from the page in-process,
// so every case also runs on Wayland.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><title>service</title></head><body>service page</body></html>)";

// A port that nothing listens on (for as long as nobody else takes it).
unsigned free_port() {
  LocalServer probe;
  return probe.port();
}

// A TCP port on 127.0.0.1 that takes connections and never answers (the kernel completes them
// from the backlog), or, with `reset`, takes each one and resets it at once, counting them.
class RawListener {
 public:
  explicit RawListener(bool reset) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    if (reset) thread_ = std::thread([this] { reset_all(); });
  }
  ~RawListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  unsigned port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void reset_all() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      const linger abort{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(client);
    }
  }

  int fd_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Short retry periods, so two of them pass quickly: 1 s, then 2 s, up to 4 s.
constexpr Millis kFirstRetry = 1s;
constexpr Millis kTwoRetryPeriods = 3s;

// A short WAV file of silence: 0.2 s of 8 kHz 8-bit mono.
std::string silent_wav() {
  const std::uint32_t samples = 1600;
  std::string wav;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto put16 = [&](std::uint16_t v) {
    wav.push_back(static_cast<char>(v & 0xff));
    wav.push_back(static_cast<char>(v >> 8));
  };
  wav += "RIFF";
  put32(36 + samples);
  wav += "WAVEfmt ";
  put32(16);
  put16(1);     // PCM
  put16(1);     // mono
  put32(8000);  // samples per second
  put32(8000);  // bytes per second
  put16(1);     // block align
  put16(8);     // bits per sample
  wav += "data";
  put32(samples);
  wav.append(samples, static_cast<char>(0x80));
  return wav;
}

class OfflinePageTest : public ::testing::Test {
 protected:
  void start(const std::string& start_url,
             RetryPeriods periods = RetryPeriods{kFirstRetry, 4 * kFirstRetry}) {
    TestAppOptions options;
    options.start_url = start_url;
    options.configure = [periods](ConfigRecord& config) { config.retry_periods = periods; };
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
  }

  // The shell's strip over a window whose first page is slow; null before the window is built.
  GtkWidget* strip() {
    WindowEntry* entry = app_->window();
    if (!entry) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(entry->box));
    GtkWidget* found = nullptr;
    for (GList* child = children; child; child = child->next) {
      if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(child->data)), "bc-connecting-strip") == 0) {
        found = GTK_WIDGET(child->data);
      }
    }
    g_list_free(children);
    return found;
  }
  bool strip_shown() {
    GtkWidget* widget = strip();
    return widget && gtk_widget_get_mapped(widget);
  }

  // Clicks an element of the page by id, as the user does.
  void press(const std::string& id) {
    app_->eval_js("main", "(document.getElementById('" + id + "').click(), true)");
  }

  // What the shell's page shows, or null while another page (or none) is shown.
  Json shell_page() {
    try {
      return app_->eval_js("main", R"(location.origin === 'shell://localhost' &&
          document.readyState === 'complete' ? {
            message: document.getElementById('message').textContent,
            address: document.getElementById('address').textContent,
            controls: [...document.querySelectorAll('a, button, input, select, textarea')]
                .map((e) => e.id),
            cookie: document.cookie,
          } : null)",
                           // An evaluation that meets a new document may never answer.
                           1s);
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  // The shell's page once it shows, for `address` when one is given.
  Json wait_for_shell_page(const std::string& address = "", Millis timeout = 20s) {
    Json shown;
    app_->pump_until(
        [&] {
          shown = shell_page();
          return !shown.is_null() && (address.empty() || shown["address"] == address);
        },
        timeout);
    return shown;
  }

  // Whether the service's page at `url` is shown and loaded.
  bool shows_service(const std::string& url) {
    WebKitWebView* view = app_->webview();
    if (!view || webkit_web_view_is_loading(view)) return false;
    try {
      return app_->eval_js("main", "location.href", 1s) == url;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::pair<int, int> size() {
    int width = 0, height = 0;
    gtk_window_get_size(app_->window()->window, &width, &height);
    return {width, height};
  }

  std::unique_ptr<TestApp> app_;
};

gboolean count_emission(GSignalInvocationHint*, guint, const GValue*, gpointer count) {
  ++*static_cast<guint*>(count);
  return TRUE;
}

const std::vector<std::string> kControls = {"minimize", "maximize", "close", "retry"};

TEST_F(OfflinePageTest, AnUnreachableServiceGivesTheShellPageUntilTheServiceAnswers) {
  const unsigned port = free_port();
  const std::string start_url = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  ASSERT_NO_FATAL_FAILURE(start(start_url));

  const Json shown = wait_for_shell_page();
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], "No connection");
  EXPECT_EQ(shown["address"], start_url);
  EXPECT_EQ(shown["controls"], Json(kControls));
  EXPECT_EQ(size(), std::make_pair(1280, 820));

  // The page reaches its window through the page API, and nothing else besides.
  EXPECT_EQ(app_->eval_js("main", "__SHELL__.window.getCurrentWindow().isMaximized()"), false);
  EXPECT_EQ(app_->eval_js("main",
                          "__SHELL_INTERNALS__.invoke('plugin:window|set_title', "
                          "{label: 'main', value: 'x'}).then(() => 'ran', (e) => String(e))"),
            "Command plugin:window|set_title not allowed by ACL");

  // The service comes up: its page loads by itself within the first waits of the back-off, as
  // on a first load.
  LocalServer server(LocalServer::Options{port, {}, {}});
  server.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
  ASSERT_TRUE(app_->pump_until([&] { return shows_service(start_url); }, 20s));
  EXPECT_EQ(app_->eval_js("main", "document.title"), "service");
  EXPECT_EQ(app_->eval_js("main", "history.length"), 1);
  EXPECT_EQ(size(), std::make_pair(1280, 820));
}

TEST_F(OfflinePageTest, AnUntrustedCertificateGivesTheSecureConnectionMessageAndNoWayPast) {
  const std::string dir = scratch_dir("untrusted");
  const auto made =
      run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   dir + "/key.pem", "-out", dir + "/cert.pem"});
  ASSERT_EQ(made.status, 0) << made.err;
  LocalServer server(LocalServer::Options{0, dir + "/cert.pem", dir + "/key.pem"});
  server.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
  const std::string start_url = server.url("/index.html");
  // No try of its own within the test, so that only the press can try again.
  ASSERT_NO_FATAL_FAILURE(start(start_url, RetryPeriods{1h, 1h}));

  const Json shown = wait_for_shell_page();
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], "Secure connection failed");
  EXPECT_EQ(shown["address"], start_url);
  EXPECT_EQ(shown["controls"], Json(kControls));

  // Each way to retry by hand (the button, and the reload keys, pressed for real) meets the same
  // certificate and gets no further: the engine refuses the handshake again, and reports it,
  // and the page stays.
  std::vector<std::string> ways{"button"};
  if (!on_wayland()) {
    // A press on the page, away from its controls, so the keys go to it as when the user types.
    const auto window = windows_named("Brightcaster");
    ASSERT_EQ(window.size(), 1u);
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(window.front()); }));
    const auto geometry = window_geometry(window.front());
    ASSERT_TRUE(geometry);
    mouse_move(geometry->x + 60, geometry->y + 400);
    app_->pump_for(100ms);
    click(1);
    ways.insert(ways.end(), {"F5", "ctrl+r"});
  }
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    const std::size_t refused = server.failed_handshakes();
    ASSERT_GE(refused, 1u);
    guint reported = 0;
    const guint signal = g_signal_lookup("load-failed-with-tls-errors", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(signal, 0, count_emission, &reported, nullptr);
    if (way == "button") {
      press("retry");
    } else {
      key(way);
    }
    EXPECT_TRUE(app_->pump_until(
        [&] { return reported >= 1 && server.failed_handshakes() > refused; }, 20s));
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_EQ(wait_for_shell_page()["message"], "Secure connection failed");
    // The page takes presses again once it has shown the try ended, as a user would wait for.
    EXPECT_TRUE(app_->pump_until([&] {
      return app_->eval_js("main", "document.getElementById('retry').disabled") == Json(false);
    }));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OfflinePageTest, AnEndedWebProcessIsReplacedOnceAtOnceAndThenGivesTheShellPage) {
  LocalServer server;
  server.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
  const std::string start_url = server.url("/index.html");
  ASSERT_NO_FATAL_FAILURE(start(start_url));
  ASSERT_TRUE(app_->pump_until([&] { return shows_service(start_url); }));

  const auto kill_web_process = [] {
    for (const pid_t pid : web_processes_of(getpid())) kill(pid, SIGKILL);
  };
  ASSERT_FALSE(web_processes_of(getpid()).empty());
  // A mark on the page goes with the process, so a page without it is a new load.
  app_->eval_js("main", "(window.mark = 1, true)");
  app_->record_commits();
  kill_web_process();
  ASSERT_TRUE(app_->pump_until(
      [&] {
        return shows_service(start_url) &&
               app_->eval_js("main", "typeof window.mark") == "undefined";
      },
      30s));
  EXPECT_EQ(app_->eval_js("main", "document.title"), "service");
  // Replaced at once: the service's page came back without the shell's page in between, which
  // would also have led back to it by its own retry.
  EXPECT_EQ(app_->committed(), std::vector<std::string>{start_url});

  // Ending again soon after: the shell's page, which then goes back to the service by itself.
  kill_web_process();
  const Json shown = wait_for_shell_page();
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], "The page stopped unexpectedly");
  EXPECT_EQ(shown["address"], start_url);
  EXPECT_TRUE(app_->pump_until([&] { return shows_service(start_url); }, 15s));
}

TEST_F(OfflinePageTest, APageThatClosesItselfIsNotReloadedAndTheStartPageIsOneButtonAway) {
  LocalServer server;
  server.route(
      "/index.html",
      Response{200, "text/html; charset=utf-8", {{"Set-Cookie", "session=secret; Path=/"}}, kPage});
  const std::string start_url = server.url("/index.html");
  ASSERT_NO_FATAL_FAILURE(start(start_url));
  ASSERT_TRUE(app_->pump_until([&] { return shows_service(start_url); }));
  ASSERT_EQ(app_->eval_js("main", "document.cookie"), "session=secret");

  app_->eval_js("main", "(setTimeout(() => window.close(), 0), true)");
  const Json shown = wait_for_shell_page();
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], "The page closed itself");
  EXPECT_EQ(shown["controls"], Json({"minimize", "maximize", "close", "home"}));
  EXPECT_EQ(shown["cookie"], "");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app_->window()->window)));

  // Nothing loads it again by itself: it would only close again.
  app_->pump_for(kTwoRetryPeriods + 1s);
  EXPECT_EQ(server.requests_to("/index.html").size(), 1u);
  EXPECT_EQ(shell_page()["message"], "The page closed itself");

  press("home");
  EXPECT_TRUE(app_->pump_until([&] { return shows_service(start_url); }, 10s));
  EXPECT_EQ(server.requests_to("/index.html").size(), 2u);
}

// An audio or video file the user follows a link to plays in the window: the engine reports
// the first load as failed while it plays the file in a load of its own.
TEST_F(OfflinePageTest, ALinkToAMediaFileShowsTheFileAndIsNotLoadedAgain) {
  LocalServer server;
  server.route("/index.html", Response{200,
                                       "text/html; charset=utf-8",
                                       {},
                                       "<!doctype html><a id='tone' href='/tone.wav'>tone</a>"});
  server.route("/tone.wav",
               Response{200, "audio/wav", {{"X-Content-Type-Options", "nosniff"}}, silent_wav()});
  const std::string start_url = server.url("/index.html");
  ASSERT_NO_FATAL_FAILURE(start(start_url));
  ASSERT_TRUE(app_->pump_until([&] { return shows_service(start_url); }));

  press("tone");
  // The page load of the file, then the player's own load of it.
  const auto loads = [&](bool page) {
    std::size_t count = 0;
    for (const auto& request : server.requests_to("/tone.wav")) {
      count += (request.header("Sec-Fetch-Dest") == "document") == page;
    }
    return count;
  };
  ASSERT_TRUE(app_->pump_until([&] { return loads(false) > 0; }, 15s)) << "the file did not play";
  bool shell_page_seen = false;
  app_->pump_until(
      [&] {
        shell_page_seen = shell_page_seen || !shell_page().is_null();
        return false;
      },
      kTwoRetryPeriods + 1s);
  EXPECT_FALSE(shell_page_seen);
  EXPECT_EQ(loads(true), 1u);
  EXPECT_EQ(webkit_web_view_get_uri(app_->webview()), server.url("/tone.wav"));
}

// A link to another site that cannot be reached: the page names that site, not the service,
// tries it again only when asked, and leads back to the start page.
TEST_F(OfflinePageTest, AnotherSitesFailureNamesItsHostAndIsNeverRetriedByItself) {
  LocalServer server;
  server.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
  const std::string start_url = server.url("/index.html");
  ASSERT_NO_FATAL_FAILURE(start(start_url));
  ASSERT_TRUE(app_->pump_until([&] { return shows_service(start_url); }));
  // A start faster than the strip's delay never shows it.
  app_->pump_for(2500ms);
  EXPECT_FALSE(strip_shown());

  RawListener other(true);
  const std::string host = "localhost:" + std::to_string(other.port());
  const std::string other_url = "http://" + host + "/article";
  app_->eval_js("main", "(location.href = " + Json(other_url).dump() + ", true)");
  const Json shown = wait_for_shell_page(other_url);
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], host + " could not be reached");
  EXPECT_EQ(shown["controls"], Json({"minimize", "maximize", "close", "retry", "home"}));
  const int tried = other.connections();
  EXPECT_GE(tried, 1);

  app_->pump_for(kTwoRetryPeriods + 1s);
  EXPECT_EQ(other.connections(), tried);

  // Retry is the user's to press, and tries once.
  press("retry");
  EXPECT_TRUE(app_->pump_until([&] { return other.connections() > tried; }, 10s));
  // The page shows the try until it has ended, and takes no other press meanwhile.
  ASSERT_TRUE(app_->pump_until(
      [&] {
        const Json now = shell_page();
        return !now.is_null() && now["address"] == other_url &&
               app_->eval_js("main", "document.getElementById('retry').disabled") == false;
      },
      10s));

  server.clear_requests();
  press("home");
  EXPECT_TRUE(app_->pump_until([&] { return shows_service(start_url); }, 10s));
  EXPECT_EQ(server.requests_to("/index.html").size(), 1u);
}

// Retry, F5 and Ctrl+R show that they were pressed for at least half a second, also when the
// try fails at once the same way and the page stays as it was.
TEST_F(OfflinePageTest, APressToTryAgainShowsUntilTheTryHasEnded) {
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(free_port()) + "/"));
  ASSERT_FALSE(wait_for_shell_page().is_null());
  const std::vector<std::pair<std::string, std::string>> presses = {
      {"Retry button", "document.getElementById('retry').click()"},
      {"F5", "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'F5'}))"},
      {"Ctrl+R", "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'r', ctrlKey: true}))"},
  };
  for (const auto& [name, script] : presses) {
    SCOPED_TRACE(name);
    const Json seen = app_->eval_js("main", R"(new Promise((resolve) => {
          const button = document.getElementById('retry');
          const pressed = performance.now();
          )" + script + R"(;
          const busy = {text: button.textContent, disabled: button.disabled};
          const watch = new MutationObserver(() => {
            if (button.textContent !== 'Retry') return;
            watch.disconnect();
            resolve({busy, ms: performance.now() - pressed});
          });
          watch.observe(button, {childList: true, characterData: true, subtree: true});
        }))",
                                    10s);
    EXPECT_EQ(seen["busy"], Json({{"text", "Trying again\u2026"}, {"disabled", true}}));
    EXPECT_GE(seen["ms"].get<double>(), 500);
  }
}

// A start that cannot commit (a server that takes the connection and never answers): after a
// moment the window gets a strip of the shell's own that moves it and closes it.
TEST_F(OfflinePageTest, AStartThatCannotCommitGetsAStripThatMovesAndClosesTheWindow) {
  RawListener silent(false);
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(silent.port()) + "/"));
  ASSERT_TRUE(app_->pump_until([&] { return strip_shown(); }, 15s)) << "no strip";
  ASSERT_TRUE(webkit_web_view_is_loading(app_->webview()));
  const auto windows = windows_of_pid(getpid());
  ASSERT_EQ(windows.size(), 1u);
  const auto before = window_geometry(windows[0]);
  ASSERT_TRUE(before);

  // A drag on the band, left of its close button.
  const int bar_x = before->x + 400;
  const int bar_y = before->y + 19;
  mouse_move(bar_x, bar_y);
  app_->pump_for(200ms);
  mouse_down(1);
  app_->pump_for(100ms);
  for (int step = 1; step <= 10; ++step) {
    mouse_move(bar_x + step * 10, bar_y + step * 6);
    app_->pump_for(30ms);
  }
  mouse_up(1);
  const Geometry moved{before->x + 100, before->y + 60, before->width, before->height};
  EXPECT_TRUE(app_->pump_until([&] { return window_geometry(windows[0]) == moved; }, 5s))
      << *window_geometry(windows[0]);

  // Its close button ends the run as a close through the window manager does.
  GtkWidget* close = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(strip()))),
      [](GtkWidget* child, gpointer found) {
        if (GTK_IS_BUTTON(child)) *static_cast<GtkWidget**>(found) = child;
      },
      &close);
  ASSERT_NE(close, nullptr);
  GtkAllocation area;
  gtk_widget_get_allocation(close, &area);
  int x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(close, GTK_WIDGET(app_->window()->window),
                                               area.width / 2, area.height / 2, &x, &y));
  const auto at = window_geometry(windows[0]);
  ASSERT_TRUE(at);
  mouse_move(at->x + x, at->y + y);
  app_->pump_for(200ms);
  click(1);
  EXPECT_TRUE(app_->pump_until([&] { return app_->ended(); }, 10s));
  EXPECT_EQ(app_->finish(), 0);
}

// Only an error that leaves nothing to show is replaced; an error page of the service stays.
TEST_F(OfflinePageTest, AnErrorStatusGivesTheShellPageOnlyWithoutAPage) {
  struct Case {
    std::string path;
    unsigned status;
    std::string body;
    bool shell_page;
  };
  const std::vector<Case> cases = {{"/unavailable", 503, "", true},
                                   {"/blank", 500, " \n", true},
                                   {"/missing", 404, "<p>not here</p>", false}};
  LocalServer server;
  for (const Case& c : cases) {
    server.route(c.path, Response{c.status, "text/html; charset=utf-8", {}, c.body});
  }
  ASSERT_NO_FATAL_FAILURE(start(server.url(cases[0].path)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = server.url(c.path);
    if (&c != &cases.front()) webkit_web_view_load_uri(app_->webview(), url.c_str());
    if (c.shell_page) {
      const Json shown = wait_for_shell_page(url);
      ASSERT_FALSE(shown.is_null()) << "no shell page";
      EXPECT_EQ(shown["message"], "The service answered with an error");
    } else {
      ASSERT_TRUE(app_->pump_until([&] { return shows_service(url); }));
      app_->pump_for(1s);
      EXPECT_TRUE(shows_service(url));
      EXPECT_TRUE(shell_page().is_null());
    }
  }
}

// The page follows the desktop's colour preference, as GTK holds it.
TEST_F(OfflinePageTest, ThePageFollowsTheDesktopsDarkPreference) {
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(free_port()) + "/"));
  ASSERT_FALSE(wait_for_shell_page().is_null());
  const auto background = [&] {
    return app_->eval_js("main", "getComputedStyle(document.body).backgroundColor");
  };
  EXPECT_EQ(background(), "rgb(246, 246, 247)");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(app_->pump_until([&] { return background() == "rgb(31, 31, 34)"; }, 5s))
      << background();
}

// Needs pointer input, so it is not run on Wayland (tests/CMakeLists.txt).
TEST_F(OfflinePageTest, ADoublePressOnTheTitleBarMaximisesAndRestores) {
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(free_port()) + "/"));
  ASSERT_FALSE(wait_for_shell_page().is_null());
  const auto windows = windows_of_pid(getpid());
  ASSERT_EQ(windows.size(), 1u);
  const auto before = window_geometry(windows[0]);
  ASSERT_TRUE(before);
  const auto double_press_on_bar = [&](const Geometry& at) {
    mouse_move(at.x + 400, at.y + 19);
    app_->pump_for(300ms);
    // One xdotool run, so a loaded machine cannot stretch the gap between the presses.
    ASSERT_EQ(run_command({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}).status, 0);
  };
  ASSERT_NO_FATAL_FAILURE(double_press_on_bar(*before));
  ASSERT_TRUE(app_->pump_until([&] { return app_->window()->maximized; }, 5s));
  app_->pump_for(500ms);
  ASSERT_NO_FATAL_FAILURE(double_press_on_bar(*window_geometry(windows[0])));
  EXPECT_TRUE(app_->pump_until([&] { return !app_->window()->maximized; }, 5s));
  EXPECT_TRUE(app_->pump_until([&] { return window_geometry(windows[0]) == before; }, 5s));
}

// Needs pointer input, so it is not run on Wayland (tests/CMakeLists.txt).
TEST_F(OfflinePageTest, TheTitleBarMovesTheWindowFromThePress) {
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(free_port()) + "/"));
  ASSERT_FALSE(wait_for_shell_page().is_null());
  const auto windows = windows_of_pid(getpid());
  ASSERT_EQ(windows.size(), 1u);
  const auto before = window_geometry(windows[0]);
  ASSERT_TRUE(before);
  const int x = before->x + 400, y = before->y + 19;
  mouse_move(x, y);
  app_->pump_for(200ms);
  mouse_down(1);
  app_->pump_for(300ms);
  for (int step = 1; step <= 12; ++step) {
    mouse_move(x + step * 10, y + step * 70 / 12);
    app_->pump_for(30ms);
  }
  mouse_up(1);
  // Every step moved the window, the first one too.
  const auto moved_by_drag = [&] {
    const auto now = window_geometry(windows[0]);
    return now && std::abs(now->x - before->x - 120) <= 3 && std::abs(now->y - before->y - 70) <= 3;
  };
  EXPECT_TRUE(app_->pump_until(moved_by_drag, 5s))
      << "from " << *before << " to " << *window_geometry(windows[0]);
}

}  // namespace
}  // namespace bc::test
