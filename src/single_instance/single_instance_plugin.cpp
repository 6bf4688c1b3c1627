#include "single_instance/single_instance_plugin.hpp"

#include <unistd.h>

#include <cstdio>

#include "core/session_bus_address.hpp"
#include "single_instance/command_line.hpp"
#include "single_instance/instance_names.hpp"
#include "webview/app_context.hpp"

namespace bc {
namespace {

constexpr char kInterfaceName[] = "org.SingleInstance.DBus";
constexpr char kMethodName[] = "ExecuteCallback";
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg name="argv" type="as" direction="in"/>
      <arg name="cwd" type="s" direction="in"/>
    </method>
  </interface>
</node>)";

constexpr char kBusService[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kBusInterface[] = "org.freedesktop.DBus";
// RequestName: never queue behind the owner, and (by leaving out ALLOW_REPLACEMENT and
// REPLACE_EXISTING) never take the name over nor let it be taken.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
// A first instance that has hung must not hang the launches after it, nor a bus that stopped
// answering the exit.
constexpr int kBusCallTimeoutMs = 5000;

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the life of the process.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return g_dbus_node_info_lookup_interface(node, kInterfaceName);
}

GObjectPtr<GDBusConnection> open_connection(const std::string& address) {
  GError* raw_error = nullptr;
  auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  const GErrorPtr error(raw_error);
  return connection;
}

// A method call whose reply or error does not matter beyond its arrival.
void call_and_wait(GDBusConnection* connection, const char* destination, const char* path,
                   const char* interface, const char* method, GVariant* body) {
  GError* raw_error = nullptr;
  const auto reply = GVariantPtr::adopt(
      g_dbus_connection_call_sync(connection, destination, path, interface, method, body, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &raw_error));
  const GErrorPtr error(raw_error);
}

}  // namespace

SingleInstancePlugin::SingleInstancePlugin(InstanceCallback callback, std::string identifier,
                                           std::vector<std::string> argv)
    : callback_(std::move(callback)), identifier_(std::move(identifier)), argv_(std::move(argv)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  // No call may start once the object is gone; the one being served finishes before the thread
  // is joined.
  drop_connection();
  service_.reset();
}

Status SingleInstancePlugin::start(AppContext& app, const Json& /*settings*/) {
  auto names = instance_names(identifier_);
  if (!names) return ok_status();
  app_ = &app;
  bus_name_ = names->bus_name;
  object_path_ = names->object_path;

  const std::string address = session_bus_address();
  switch (claim(address)) {
    case Claim::kOwned:
      service_->start();
      break;
    case Claim::kTaken:
      hand_over_and_exit(app, address);  // ends the process
      break;
    case Claim::kFailed:
      drop_connection();
      service_.reset();
      break;
  }
  return ok_status();
}

SingleInstancePlugin::Claim SingleInstancePlugin::claim(const std::string& address) {
  service_ = std::make_unique<ServiceLoop>();
  // Created and registered under the service context, so GDBus delivers incoming calls to the
  // service thread rather than to the main thread.
  g_main_context_push_thread_default(service_->context());
  connection_ = open_connection(address);
  GVariantPtr reply;
  if (connection_) {
    static const GDBusInterfaceVTable vtable = {&handle_method_call, nullptr, nullptr, {}};
    // The object is in place before the name is claimed, so no call can find the name unserved.
    registration_ = g_dbus_connection_register_object(
        connection_.get(), object_path_.c_str(), interface_info(), &vtable, this, nullptr, nullptr);
    if (registration_ != 0) {
      reply = GVariantPtr::adopt(g_dbus_connection_call_sync(
          connection_.get(), kBusService, kBusPath, kBusInterface, "RequestName",
          g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr));
    }
  }
  g_main_context_pop_thread_default(service_->context());
  if (!reply) return Claim::kFailed;

  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == kPrimaryOwner) return Claim::kOwned;
  if (answer == kExists) return Claim::kTaken;
  return Claim::kFailed;
}

void SingleInstancePlugin::hand_over_and_exit(AppContext& app, const std::string& address) {
  // The connection that lost the claim is closed; the call goes out on a fresh one.
  drop_connection();
  if (auto connection = open_connection(address)) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& argument : forwarded_arguments(argv_)) {
      g_variant_builder_add(&arguments, "s", argument.c_str());
    }
    const std::string cwd = forwarded_working_directory();
    call_and_wait(connection.get(), bus_name_.c_str(), object_path_.c_str(), kInterfaceName,
                  kMethodName, g_variant_new("(ass)", &arguments, cwd.c_str()));
  }
  app.pre_exit_cleanup();
  // _exit rather than exit: nothing may write to disk from here on, and exit would run static
  // destructors while GLib's own threads still run. Standard streams are all that needs flushing.
  std::fflush(nullptr);
  _exit(0);
}

void SingleInstancePlugin::drop_connection() {
  if (!connection_) return;
  if (registration_ != 0) {
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    registration_ = 0;
  }
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  connection_ = {};
}

void SingleInstancePlugin::on_event(AppContext& /*app*/, LifecycleEvent& event) {
  if (event.kind != LifecycleEvent::Kind::kExit || !connection_) return;
  call_and_wait(connection_.get(), kBusService, kBusPath, kBusInterface, "ReleaseName",
                g_variant_new("(s)", bus_name_.c_str()));
}

void SingleInstancePlugin::handle_method_call(GDBusConnection* /*connection*/,
                                              const char* /*sender*/, const char* /*object_path*/,
                                              const char* /*interface_name*/,
                                              const char* /*method_name*/, GVariant* parameters,
                                              GDBusMethodInvocation* invocation, gpointer self) {
  // GDBus answers unknown methods and bodies that differ from the introspection data itself,
  // so this is "ExecuteCallback" with an "ass" body.
  auto* plugin = static_cast<SingleInstancePlugin*>(self);
  const char** raw_argv = nullptr;
  const char* cwd = nullptr;
  g_variant_get(parameters, "(^a&s&s)", &raw_argv, &cwd);
  std::vector<std::string> argv(raw_argv, raw_argv + g_strv_length(const_cast<char**>(raw_argv)));
  g_free(raw_argv);
  plugin->callback_(*plugin->app_, std::move(argv), cwd);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace bc
