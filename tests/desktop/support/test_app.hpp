// The application in-process, built from a test configuration: the configuration of this build
// with the start page moved to a local server, plus whatever the test changes and the plugins
// it brings. The test drives the run loop itself, so it can look at windows and pages between
// iterations.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "config/config_record.hpp"
#include "core/json.hpp"
#include "desktop.hpp"

namespace bc::test {

// The host name the test configuration is built for; its grants name www. and the bare host.
inline constexpr const char* kTestServiceHost = "brightcaster.test";

// Lets the start page's site run `command` in the window "main". The grant is filled in place:
// GCC 12 at -O3 wrongly warns about the moved-from strings of a temporary GrantData.
inline void grant_locally(ConfigRecord& config, const std::string& command) {
  config.grants.allow[command].emplace_back().windows = {"main"};
}

struct TestAppOptions {
  // The page the main window opens, e.g. server.url("/index.html").
  std::string start_url;
  // Changes to the configuration after the start URL is set (window settings, grants, ...).
  std::function<void(ConfigRecord&)> configure;
  // Plugins registered before the built-in ones, in this order.
  std::vector<std::unique_ptr<Plugin>> plugins;
};

class TestApp {
 public:
  explicit TestApp(TestAppOptions options);
  // Finishes the run loop when the test has not.
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // The configuration a TestApp starts from: this build's record with the start URL replaced.
  static ConfigRecord config_for(const std::string& start_url);

  // build() and launch(); the first error, if any.
  Status start();
  // Runs the loop until `done` holds, the loop ends or the time is up; whether `done` held.
  bool pump_until(const std::function<bool()>& done, Millis timeout = 10s);
  void pump_for(Millis duration);
  // Whether the loop has ended (iterate gave false).
  bool ended() const { return ended_; }
  // Delivers the exit and cleans up; the exit status. Once only.
  int finish();

  Application& app() { return *app_; }
  WindowEntry* window(const std::string& label = "main");
  WebKitWebView* webview(const std::string& label = "main");

  // Waits until the web view has finished loading a page (its "is-loading" is off and it has a
  // URI).
  bool wait_for_load(const std::string& label = "main", Millis timeout = 20s);
  // Evaluates script in the web view's main frame and gives its result through JSON.stringify;
  // a promise is awaited. Throws std::runtime_error with the page's error text when it fails.
  // `world` names another script world of the main frame than the page's own.
  Json eval_js(const std::string& label, const std::string& script, Millis timeout = 10s,
               const char* world = nullptr);

  // From now on, every address the web view commits goes into committed(), in order: a
  // navigation refused or never made commits nothing, and each page shown in the view (the
  // shell's own among them) commits once.
  void record_commits(const std::string& label = "main");
  const std::vector<std::string>& committed() const { return committed_; }

 private:
  // Before the application, so it outlives the web views' handler that fills it.
  std::vector<std::string> committed_;
  std::unique_ptr<Application> app_;
  bool launched_ = false;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace bc::test
