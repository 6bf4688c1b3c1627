// A settings portal as small as it gets, started by the session bus on demand:
//   fake_portal <color-scheme> <answer-delay-ms> <log-file>
// It owns org.freedesktop.portal.Desktop and answers Read for org.freedesktop.appearance
// color-scheme with the value given, after the delay given, appending "read" to the log file
// once each answer is sent. Set(u) on the interface test.FakePortal changes the value and
// signals the change the way the real portal does (SettingChanged).
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
  <interface name="test.FakePortal">
    <method name="Set">
      <arg type="u" name="value" direction="in"/>
    </method>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/portal/desktop";

struct Portal {
  guint32 value = 0;
  guint delay_ms = 0;
  std::string log;
};

struct PendingRead {
  Portal* portal;
  GDBusMethodInvocation* invocation;
};

gboolean answer_read(gpointer data) {
  auto* pending = static_cast<PendingRead*>(data);
  // The portal wraps the value in one more variant than the signature says.
  GVariant* value = g_variant_new_variant(g_variant_new_uint32(pending->portal->value));
  g_dbus_method_invocation_return_value(pending->invocation, g_variant_new("(v)", value));
  if (FILE* log = std::fopen(pending->portal->log.c_str(), "a")) {
    std::fputs("read\n", log);
    std::fclose(log);
  }
  delete pending;
  return G_SOURCE_REMOVE;
}

void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar* interface,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  if (g_str_equal(interface, "test.FakePortal") && g_str_equal(method, "Set")) {
    g_variant_get(parameters, "(u)", &portal->value);
    g_dbus_connection_emit_signal(
        connection, nullptr, kPath, "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                      g_variant_new_uint32(portal->value)),
        nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (!g_str_equal(name_space, "org.freedesktop.appearance") || !g_str_equal(key, "color-scheme")) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  g_timeout_add(portal->delay_ms, answer_read, new PendingRead{portal, invocation});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <color-scheme> <answer-delay-ms> <log-file>\n", argv[0]);
    return 2;
  }
  Portal portal{static_cast<guint32>(std::strtoul(argv[1], nullptr, 10)),
                static_cast<guint>(std::strtoul(argv[2], nullptr, 10)), argv[3]};
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface) {
    g_dbus_connection_register_object(bus, kPath, *interface, &vtable, &portal, nullptr, nullptr);
  }
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
