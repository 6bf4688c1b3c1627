/*
 * Opens a saved file or shows it in its folder by handing URIs to the desktop. Showing first asks
 * the file manager over the session bus, and opens the plain folder when there is no bus or the
 * call fails.
 */
#include "webview/page/file_actions.hpp"

#include <gio/gio.h>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

void launch_default(const std::string& uri) {
  // Nothing to tell the user beyond what the desktop shows when no application takes it.
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

}  // namespace

void open_file(const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // There is no URI for a path that is not absolute, such as an empty one; nothing is launched
  // then.
  if (uri) launch_default(uri.get());
}

void show_file_in_folder(const std::string& path) {
  GCharPtr file_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (!file_uri || !folder_uri) return;
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    launch_default(folder_uri.get());
    return;
  }
  // The "^as" format reads up to the closing null.
  const char* uris[] = {file_uri.get(), nullptr};
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the string released to the call below, so it is freed whether or not the
        // fallback is needed.
        GCharPtr fallback(static_cast<char*>(data));
        auto reply = GVariantPtr::adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        // No reply means an error, which covers a missing file manager service and the 5000 ms
        // running out.
        if (!reply) launch_default(fallback.get());
      },
      folder_uri.release());
}

}  // namespace bc
