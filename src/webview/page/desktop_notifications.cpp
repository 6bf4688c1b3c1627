#include "webview/page/desktop_notifications.hpp"

#include <gio/gio.h>

#include <map>
#include <memory>

#include "core/gobject_ptr.hpp"
#include "webview/page/logic/notification_body.hpp"

namespace bc {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

// The session bus the application already holds, and what each notification still waits for.
// Lives as long as the process.
struct Notifier {
  GObjectPtr<GDBusConnection> bus;
  std::string app_name = "Brightcaster";
  std::string identifier;
  std::map<guint32, DesktopNotification> live;
};

Notifier& notifier() {
  static auto* instance = new Notifier();
  return *instance;
}

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
  guint32 id = 0;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &key);
  auto& live = notifier().live;
  const auto found = live.find(id);
  if (found == live.end() || !found->second.on_action) return;
  // The handler may send or close notifications of its own, so it runs on a copy.
  const auto handler = found->second.on_action;
  handler(key);
}

// A notification gone from the desktop takes its action handler with it.
void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer) {
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  notifier().live.erase(id);
}

GDBusConnection* bus() {
  Notifier& n = notifier();
  if (n.bus) return n.bus.get();
  n.bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!n.bus) return nullptr;
  // Signals of any sender that claims the interface: the service's unique name changes when it
  // is restarted, and its ids mean nothing to a notification of another sender anyway.
  g_dbus_connection_signal_subscribe(n.bus.get(), nullptr, kInterface, "ActionInvoked", kPath,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, nullptr,
                                     nullptr);
  g_dbus_connection_signal_subscribe(n.bus.get(), nullptr, kInterface, "NotificationClosed", kPath,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_closed, nullptr,
                                     nullptr);
  return n.bus.get();
}

struct Pending {
  DesktopNotification notification;
  std::function<void(guint32)> sent;
};

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  auto reply =
      GVariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  guint32 id = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &id);
  if (id != 0) notifier().live[id] = std::move(pending->notification);
  if (pending->sent) pending->sent(id);
}

void send(GDBusConnection* connection, std::unique_ptr<Pending> pending, bool reads_markup) {
  const Notifier& n = notifier();
  const DesktopNotification& notification = pending->notification;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : notification.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!n.identifier.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(n.identifier.c_str()));
  }
  const std::string body = notification_body(notification.body, reads_markup);
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.identifier.c_str(),
                    notification.summary.c_str(), body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(connection, kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         on_notify_reply, pending.release());
}

// A service that does not answer is taken to read no markup; its Notify answers for itself.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  auto* connection = G_DBUS_CONNECTION(source);
  const auto reply = GVariantPtr::adopt(g_dbus_connection_call_finish(connection, result, nullptr));
  bool reads_markup = false;
  if (reply) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply.get(), "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
      reads_markup = reads_markup || g_strcmp0(capability, "body-markup") == 0;
    }
    g_variant_iter_free(capabilities);
  }
  send(connection, std::move(pending), reads_markup);
}

}  // namespace

void set_notification_identity(const std::string& app_name, const std::string& identifier) {
  notifier().app_name = app_name;
  notifier().identifier = identifier;
}

void show_desktop_notification(DesktopNotification notification,
                               std::function<void(guint32 id)> sent) {
  GDBusConnection* connection = bus();
  if (!connection) {
    if (sent) sent(0);
    return;
  }
  // Whether the service reads markup in bodies decides how the body is sent; asked each time,
  // as the service may have been replaced since the last one.
  g_dbus_connection_call(connection, kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         on_capabilities, new Pending{std::move(notification), std::move(sent)});
}

void close_desktop_notification(guint32 id) {
  GDBusConnection* connection = bus();
  if (!connection || id == 0) return;
  g_dbus_connection_call(connection, kService, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         nullptr, nullptr, nullptr);
}

}  // namespace bc
