// What plugins and the window code see of the application object: the bridge's part, and the
// GTK application, the windows, the plugins and the way events travel. The application object
// one floor up implements it, so nothing below the top needs to know how the parts are wired
// together. Main thread unless a member says otherwise.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_host.hpp"
#include "core/json.hpp"
#include "core/lifecycle.hpp"

namespace bc {

class Plugin;
class WindowTable;
struct WindowEntry;

class AppContext : public BridgeHost {
 public:
  // The rendered invoke script, injected into every page.
  virtual const std::string& invoke_script() const = 0;
  virtual GtkApplication* gtk_app() const = 0;

  virtual WindowTable& windows() = 0;
  // The labels of the live windows, and a window's web view (null when it has none or the
  // window is gone): enough for the bridge's engine adapters to find the window a call comes
  // from.
  virtual std::vector<std::string> window_labels() const = 0;
  virtual WebKitWebView* webview_of(const std::string& window_label) = 0;

  virtual const std::vector<std::unique_ptr<Plugin>>& plugins() const = 0;

  // Raises a window event: internal listeners, then the page event, then the plugins.
  virtual void emit_window_event(WindowEntry& window, const WindowEvent& event) = 0;
  // Sends a page event ("shell://...") to the listeners the window's pages registered.
  virtual void emit_page_event(const std::string& window_label, const std::string& event,
                               const Json& payload) = 0;
  // Any thread: evaluates script in a web view's page (queued until its first page commits).
  virtual void evaluate_script(const std::string& webview_label, std::string script) = 0;

  // The close procedure for a window.
  virtual void close_window(const std::string& label) = 0;
  virtual void dispatch_lifecycle(LifecycleEvent& event) = 0;
  // The GtkWindow of `label` is being destroyed: raise Destroyed while its pages can still be
  // reached, forget the window, and ask the run loop to exit once no window is left.
  virtual void on_window_destroyed(const std::string& label) = 0;
  // Releases every resource handed to pages by handle. Safe to call more than once.
  virtual void pre_exit_cleanup() = 0;
};

}  // namespace bc
