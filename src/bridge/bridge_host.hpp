// What the bridge needs of the application: the configuration and the key, the access
// decision, and the plugins that run commands. The application object implements it, through
// the window code's wider interface (webview/app_context.hpp), which also gives the engine
// adapters the web views. Main thread unless a member says otherwise.
#pragma once
#include <optional>
#include <string>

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

  // Hands `call` to the plugin named `plugin`, under the plugin registry's lock. nullopt when
  // there is no such plugin; otherwise whether the plugin has that command (and so owns the
  // call). Any thread.
  virtual std::optional<bool> run_command(const std::string& plugin, Invocation& call) = 0;
};

}  // namespace bc
