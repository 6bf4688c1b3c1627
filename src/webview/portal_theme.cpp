/*
 * Reads one setting from the desktop portal over a bus connection of its own and copies it into
 * GTK's settings. Control passes from follow_portal_color_scheme to on_connected to on_reply, each
 * callback run later by the main loop, and the connection's reference travels with it. A step that
 * fails ends the chain with GTK's setting untouched.
 */
#include "webview/portal_theme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/gobject_ptr.hpp"
#include "single_instance/session_bus_address.hpp"

namespace bc {
namespace {

void on_reply(GObject* source, GAsyncResult* result, gpointer) {
  auto connection = GObjectPtr<GDBusConnection>::adopt(G_DBUS_CONNECTION(source));
  GVariant* reply = g_dbus_connection_call_finish(connection.get(), result, nullptr);
  // Started before the reply is checked, so the connection is closed whether or not the call
  // succeeded.
  g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
  if (!reply) return;
  // (v) holding v holding u.
  GVariant* outer = nullptr;
  g_variant_get(reply, "(v)", &outer);
  GVariant* value = outer;
  // Peels off however many variant layers there are. Each inner value comes with its own
  // reference, so the outer one can be released first.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    // A reply of 1 turns the dark preference on; any other number, such as 0 or 2, turns it off
    // rather than leaving it alone.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 g_variant_get_uint32(value) == 1, nullptr);
  }
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
}

void on_connected(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (!connection) return;
  // The reply handler adopts the connection's reference.
  g_dbus_connection_call(connection, "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                         "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                         on_reply, nullptr);
}

}  // namespace

void follow_portal_color_scheme() {
  const auto address = session_bus_address();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, on_connected, nullptr);
}

}  // namespace bc
