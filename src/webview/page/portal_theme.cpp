#include "webview/page/portal_theme.hpp"

#include <gio/gio.h>

#include <memory>

#include "core/gobject_ptr.hpp"
#include "core/session_bus_address.hpp"

namespace bc {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Long enough for the bus to start the portal; start-up never waits for the answer.
constexpr int kReadTimeoutMs = 10000;

// The portal's connection and change subscription, owned by one window.
struct Follower {
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> connection;
  guint subscription = 0;

  // The window is gone: no more answers or changes from the portal.
  void stop() {
    g_cancellable_cancel(cancellable.get());
    if (!connection) return;
    if (subscription) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    subscription = 0;
    g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
  }
};

// Async callbacks may come after the window has gone: they hold the follower too and look at
// the cancellable before touching anything.
using FollowerRef = std::shared_ptr<Follower>;

void apply_color_scheme(GVariant* value) {
  // The value arrives as a variant inside a variant (Read) or as one variant (the signal).
  auto inner = GVariantPtr::add_ref(value);
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    inner = GVariantPtr::adopt(g_variant_get_variant(inner.get()));
  }
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) {
    const gboolean dark = g_variant_get_uint32(inner.get()) == 1;
    gboolean current = FALSE;
    GtkSettings* settings = gtk_settings_get_default();
    if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    // GtkSettings notifies on every set, even of the value it already holds, and every
    // notification reaches the pages as a theme change.
    if (settings && current != dark) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }
  }
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  const auto held = GVariantPtr::adopt(value);
  if (g_str_equal(name_space, kNamespace) && g_str_equal(key, kKey)) apply_color_scheme(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FollowerRef> follower(static_cast<FollowerRef*>(data));
  const auto reply =
      GVariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!reply) return;
  if (!g_cancellable_is_cancelled((*follower)->cancellable.get())) {
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const auto held = GVariantPtr::adopt(value);
    apply_color_scheme(value);
  }
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FollowerRef> follower(static_cast<FollowerRef*>(data));
  auto connection =
      GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, nullptr));
  if (!connection) return;
  Follower& f = **follower;
  if (g_cancellable_is_cancelled(f.cancellable.get())) {
    g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
    return;
  }
  f.connection = connection;
  // Subscribed before the read, so a change made while the read is under way is not lost.
  f.subscription = g_dbus_connection_signal_subscribe(
      connection.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  g_dbus_connection_call(connection.get(), kPortal, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, f.cancellable.get(), on_read,
                         new FollowerRef(*follower));
}

}  // namespace

void follow_portal_color_scheme(GtkWidget* window) {
  auto follower = std::make_shared<Follower>();
  const auto address = session_bus_address();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, follower->cancellable.get(), on_connected, new FollowerRef(follower));
  g_object_set_data_full(G_OBJECT(window), "bc-portal-follower", new FollowerRef(follower),
                         [](gpointer data) {
                           std::unique_ptr<FollowerRef> held(static_cast<FollowerRef*>(data));
                           (*held)->stop();
                         });
}

}  // namespace bc
