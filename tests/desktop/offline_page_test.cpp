// The shell's own page in place of the service's: what it says for each cause, what it may do over
// the bridge, and how it goes back to the service by itself. Read back from the page in-process,
// so every case also runs on Wayland.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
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

class OfflinePageTest : public ::testing::Test {
 protected:
  void start(const std::string& start_url) {
    TestAppOptions options;
    options.start_url = start_url;
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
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
  ASSERT_NO_FATAL_FAILURE(start(start_url));

  const Json shown = wait_for_shell_page();
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], "Secure connection failed");
  EXPECT_EQ(shown["address"], start_url);
  EXPECT_EQ(shown["controls"], Json(kControls));

  // Retrying, by hand or by itself, meets the same certificate and gets no further.
  app_->eval_js("main", "(document.getElementById('retry').click(), true)");
  app_->pump_for(4s);
  EXPECT_EQ(wait_for_shell_page()["message"], "Secure connection failed");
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
  kill_web_process();
  ASSERT_TRUE(app_->pump_until(
      [&] {
        return shows_service(start_url) &&
               app_->eval_js("main", "typeof window.mark") == "undefined";
      },
      30s));
  EXPECT_EQ(app_->eval_js("main", "document.title"), "service");

  // Ending again soon after: the shell's page, which then goes back to the service by itself.
  kill_web_process();
  const Json shown = wait_for_shell_page();
  ASSERT_FALSE(shown.is_null()) << "no shell page";
  EXPECT_EQ(shown["message"], "The page stopped unexpectedly");
  EXPECT_EQ(shown["address"], start_url);
  EXPECT_TRUE(app_->pump_until([&] { return shows_service(start_url); }, 15s));
}

TEST_F(OfflinePageTest, APageThatClosesItselfGivesTheShellPageWithoutTheServicesCookies) {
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
  EXPECT_EQ(shown["message"], "The page stopped unexpectedly");
  EXPECT_EQ(shown["cookie"], "");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app_->window()->window)));
  EXPECT_TRUE(app_->pump_until([&] { return shows_service(start_url); }, 15s));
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

TEST_F(OfflinePageTest, ADoublePressOnTheTitleBarMaximisesAndRestores) {
  if (g_strcmp0(g_getenv("GDK_BACKEND"), "wayland") == 0) {
    GTEST_SKIP() << "pointer input needs X11";
  }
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

}  // namespace
}  // namespace bc::test
