// The application object: configuration, plugins, the window table and the run loop.
// Everything here belongs to the main thread unless a member says otherwise.
#pragma once
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/access_control.hpp"
#include "config/config_record.hpp"
#include "core/gobject_ptr.hpp"
#include "webview/app_context.hpp"
#include "webview/plugin.hpp"
#include "webview/window/window_table.hpp"

namespace bc {

class EventPlugin;

class Application final : public AppContext {
 public:
  // Takes the configuration and the plugin list (plugins registered by the main routine first;
  // the built-in ones are appended by `build`). `invoke_script` is the rendered
  // bridge world script, the one page script that holds the invoke key.
  Application(ConfigRecord config, PackageInfo package, std::string invoke_key,
              std::string invoke_script, std::vector<std::unique_ptr<Plugin>> plugins);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Initialises GTK, registers the built-in plugins and starts every plugin in list order.
  // Errors: "Failed to initialize GTK", or the first failing start hook's error.
  Status build();

  // Takes the main context, creates the configured windows, delivers "ready" and loops until
  // the exit. SIGTERM, SIGINT and SIGHUP end it as the closing of every window would
  // (end_session). Returns the exit status; the caller ends the process with it.
  int run();

  // The end a session asks for with a signal: every window is closed as the window manager
  // closes it (its state captured, its pages told), and one whose page would keep it open goes
  // all the same; then the loop ends as after the last window. Main thread.
  void end_session();

  // The run loop in steps, for callers that drive it themselves (tests).
  // launch: take the main context (error when it cannot be taken over), create the configured
  // windows and deliver "ready". iterate: one main-loop iteration; false once the loop is to
  // end. finish: stop the downloads and remove their files, deliver "exit", clean up, give up
  // the context; returns the exit status.
  Status launch();
  bool iterate(bool blocking);
  int finish();

  // Releases every resource handed to pages by handle. Safe to call more than once.
  void pre_exit_cleanup() override;

  const ConfigRecord& config() const override { return config_; }
  const PackageInfo& package() const { return package_; }
  // Any thread; compared in constant time by the bridge.
  const std::string& invoke_key() const override { return invoke_key_; }
  const std::string& invoke_script() const override { return invoke_script_; }
  const AccessControl& access() const override { return *access_; }
  GtkApplication* gtk_app() const override { return gtk_app_.get(); }

  WindowTable& windows() override { return windows_; }
  std::vector<std::string> window_labels() const override { return windows_.labels(); }
  WebKitWebView* webview_of(const std::string& window_label) override;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const override { return plugins_; }
  // The plugin is looked up, and runs the call, under the plugin registry's lock, so no plugin
  // is added meanwhile.
  std::optional<bool> run_command(const std::string& plugin, Invocation& call) override;

  // Creates a window and its web view from its settings, runs the window-created hooks and
  // starts loading its page. Error: "Failed to setup app: ..." is added by the caller.
  Result<WindowEntry*> create_window(const WindowSettings& settings);

  // Raises a window event: internal listeners, then the page event, then the plugins.
  void emit_window_event(WindowEntry& window, const WindowEvent& event) override;

  // Sends a page event ("shell://...") to the listeners the window's pages registered.
  void emit_page_event(const std::string& window_label, const std::string& event,
                       const Json& payload) override;
  bool has_page_listener(const std::string& window_label, const std::string& event);

  // Any thread: evaluates script in a web view's page (queued until its first page commits).
  void evaluate_script(const std::string& webview_label, std::string script) override;

  // The close procedure for a window (main thread).
  void close_window(const std::string& label) override;

  void dispatch_lifecycle(LifecycleEvent& event) override;

  // The GtkWindow of `label` is being destroyed: raise Destroyed while its pages can still be
  // reached, forget the window, and ask the run loop to exit once no window is left.
  void on_window_destroyed(const std::string& label) override;

  // The registry of page event listeners (the built-in "event" plugin).
  EventPlugin* events();

 private:
  // Error: the first failing start hook's.
  Status register_builtin_plugins();
  void deliver_exit_requested();

  ConfigRecord config_;
  PackageInfo package_;
  std::string invoke_key_;
  std::string invoke_script_;
  std::unique_ptr<AccessControl> access_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<bool> started_;
  std::mutex plugin_registry_mutex_;
  GObjectPtr<GtkApplication> gtk_app_;
  WindowTable windows_;
  bool exit_ = false;
  bool cleaned_up_ = false;
  bool context_acquired_ = false;
};

}  // namespace bc
