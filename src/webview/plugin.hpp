// The plugin contract: every part that takes part in the application's life is a plugin with
// these hooks. Hooks run on the main thread, plugin by plugin in list order. It stands with the
// window code because its hooks hand out windows (WindowEntry) and the application as the
// window code sees it.
#pragma once
#include <string>

#include "core/json.hpp"
#include "core/lifecycle.hpp"
#include "core/result.hpp"

namespace bc {

class AppContext;
struct Invocation;
struct WindowEntry;

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string name() const = 0;

  // Runs while the application is built. An error fails start-up.
  virtual Status start(AppContext& app, const Json& settings) {
    (void)app;
    (void)settings;
    return ok_status();
  }

  // Runs once for each window, right after it exists.
  virtual void window_created(AppContext& app, WindowEntry& window) {
    (void)app;
    (void)window;
  }

  virtual void on_event(AppContext& app, LifecycleEvent& event) {
    (void)app;
    (void)event;
  }

  // Page commands. Returns false when the plugin has no such command; otherwise the plugin owns
  // the call and answers through its responder, now or later, from any thread.
  virtual bool handle(AppContext& app, Invocation& call) {
    (void)app;
    (void)call;
    return false;
  }

  // Script injected into every page (wrapped in its own function scope); empty for none.
  virtual std::string page_script() const { return {}; }

  // Asked before every navigation; false refuses it.
  virtual bool allow_navigation(const std::string& webview_label, const std::string& url) {
    (void)webview_label;
    (void)url;
    return true;
  }

  virtual void page_load(const std::string& webview_label, PageLoad load, const std::string& url) {
    (void)webview_label;
    (void)load;
    (void)url;
  }
};

}  // namespace bc
