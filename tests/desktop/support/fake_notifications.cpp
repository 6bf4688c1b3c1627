/*
 * Takes the place of the desktop's notification service on the session bus: it records the
 * notifications and close requests that clients send and answers them without showing anything.
 * The constructor connects, registers the object and then asks for the name; on_call serves the
 * methods, and invoke_action plays the user's part by emitting a signal. Calls and the news that
 * the name is owned arrive through the main context, so a test has to iterate it and should wait
 * for owned_ before it expects calls.
 */
#include "fake_notifications.hpp"

#include <stdexcept>

namespace bc::test {
namespace {

// GDBus checks incoming calls against this description and refuses undeclared methods or wrong
// argument types itself, so on_call can unpack its parameters without checking them.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

void FakeNotifications::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotifications*>(data);
  const std::string name = method;
  if (name == "Notify") {
    RecordedNotification n;
    const gchar *app_name, *icon, *summary, *body;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    // The "&s" strings point into `parameters` and are copied into the record below. The null
    // pointers skip the hints and the timeout, while `actions` is a new iterator that has to be
    // freed.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                  &actions, nullptr, nullptr);
    n.id = self->next_id_++;
    n.app_name = app_name;
    n.summary = summary;
    n.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    g_variant_iter_free(actions);
    // Recorded before the reply goes out, so a caller that has its id can rely on the entry being
    // there.
    self->received_.push_back(n);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    self->closed_.push_back(id);
    // Null stands for an empty reply, which the caller still needs to end its call.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    GVariantBuilder caps;
    // Giving the type up front makes an empty capability list a valid empty array. g_variant_new
    // consumes the builder, so it needs no clearing.
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    for (const auto& capability : self->capabilities_) {
      g_variant_builder_add(&caps, "s", capability.c_str());
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

FakeNotifications::FakeNotifications() {
  GError* error = nullptr;
  // Opens a connection of its own instead of the shared one from g_bus_get_sync, so the destructor
  // can close it without cutting off other users in the process.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  // Reached both when the address lookup fails and when the connection does; `error` then holds
  // the reason from whichever step failed.
  if (!connection_) {
    const std::string message = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    throw std::runtime_error("fake notification service: " + message);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name finds the object
  // behind it. `this` is handed to GDBus, so the object must stay at its address until it is
  // destroyed.
  registration_ = g_dbus_connection_register_object(connection_, kPath, node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Only starts the request. With no flags set it does not push out a present owner but queues
  // behind it, and owned_ stays unset until the name is granted.
  owner_ = g_bus_own_name_on_connection(
      connection_, kInterface, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<FakeNotifications*>(data)->owned_ = true;
      },
      nullptr, this, nullptr);
}

// Undoes the constructor in reverse: the name goes first, so clients stop finding the service
// before its object and connection disappear.
FakeNotifications::~FakeNotifications() {
  g_bus_unown_name(owner_);
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void FakeNotifications::invoke_action(guint32 id, const std::string& key) {
  // The null destination broadcasts to every subscriber; `id` is not checked against the recorded
  // ones.
  g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, "ActionInvoked",
                                g_variant_new("(us)", id, key.c_str()), nullptr);
  // Makes sure the signal has been written out before returning; the receiver still has to iterate
  // its own main context to handle it.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

}  // namespace bc::test
