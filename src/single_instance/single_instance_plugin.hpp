// Keeps one running instance per session. The first launch owns a well-known name on the session
// bus and serves "ExecuteCallback" under it; a later launch calls that method with its command
// line and working directory, then ends with status 0 before any window exists.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "single_instance/service_loop.hpp"
#include "webview/plugin.hpp"

namespace bc {

class SingleInstancePlugin : public Plugin {
 public:
  // Runs in the first instance for every later launch, on the bus connection's own thread (so it
  // must only post work to the main thread), with that launch's arguments and directory.
  using InstanceCallback =
      std::function<void(AppContext& app, std::vector<std::string> argv, std::string cwd)>;

  // `identifier` is the application identifier; `argv` is this process's whole argument list,
  // program path first, as main received it.
  SingleInstancePlugin(InstanceCallback callback, std::string identifier,
                       std::vector<std::string> argv);
  ~SingleInstancePlugin() override;

  std::string name() const override { return "single-instance"; }

  // Claims the name. Never fails: without a usable bus the program runs unguarded. In a second
  // instance it forwards the command line and ends the process instead of returning.
  Status start(AppContext& app, const Json& settings) override;

  // At exit, gives the name back.
  void on_event(AppContext& app, LifecycleEvent& event) override;

  // Whether this process holds the name: it is the session's one instance.
  bool owns_name() const { return static_cast<bool>(connection_); }

 private:
  enum class Claim { kOwned, kTaken, kFailed };

  Claim claim(const std::string& address);
  [[noreturn]] void hand_over_and_exit(AppContext& app, const std::string& address);
  void drop_connection();
  static void handle_method_call(GDBusConnection* connection, const char* sender,
                                 const char* object_path, const char* interface_name,
                                 const char* method_name, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer self);

  InstanceCallback callback_;
  std::string identifier_;
  std::vector<std::string> argv_;
  AppContext* app_ = nullptr;
  std::string bus_name_;
  std::string object_path_;
  GObjectPtr<GDBusConnection> connection_;  // held only while this process owns the name
  guint registration_ = 0;
  std::unique_ptr<ServiceLoop> service_;
};

}  // namespace bc
