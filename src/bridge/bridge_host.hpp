// What the bridge needs of the application: the configuration and the key, the access
// decision, the web views it may hear from, and the plugins that run commands. The application
// object implements it, through the window code's wider interface (webview/app_context.hpp).
// Main thread unless a member says otherwise.
#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace bc {

class AccessControl;
struct ConfigRecord;
struct Invocation;

class BridgeHost {
 public:
  virtual ~BridgeHost() = default;

  virtual const ConfigRecord& config() const = 0;
  // Any thread; compared in constant time by the bridge.
  virtual const std::string& invoke_key() const = 0;
  virtual const AccessControl& access() const = 0;

  // The labels of the live windows, and a window's web view (null when it has none or the
  // window is gone): enough for the bridge to find the window a request comes from.
  virtual std::vector<std::string> window_labels() const = 0;
  virtual WebKitWebView* webview_of(const std::string& window_label) = 0;

  // Hands `call` to the plugin named `plugin`, under the plugin registry's lock. nullopt when
  // there is no such plugin; otherwise whether the plugin has that command (and so owns the
  // call). Any thread.
  virtual std::optional<bool> run_command(const std::string& plugin, Invocation& call) = 0;
};

}  // namespace bc
