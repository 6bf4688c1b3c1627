#include "webview/page/downloads.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <memory>
#include <optional>
#include <string>

#include "core/gobject_ptr.hpp"
#include "webview/page/desktop_notifications.hpp"
#include "webview/page/logic/download_file.hpp"
#include "webview/page/logic/download_names.hpp"

namespace bc {
namespace {

constexpr const char* kConnectedKey = "bc-downloads";
constexpr const char* kRecordKey = "bc-download";

struct DownloadRecord {
  std::string directory;
  std::string hidden_path;  // empty until a destination was reserved
  std::string name;         // the safe name it is to have
  bool failed = false;
};

DownloadRecord* record_of(WebKitDownload* download) {
  return static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), kRecordKey));
}

void launch_default(const std::string& uri) {
  // Nothing to tell the user beyond what the desktop shows when no application takes it.
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

// The file manager selects the file in its folder; without one, the folder opens.
void show_in_folder(const std::string& path) {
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
  const char* uris[] = {file_uri.get(), nullptr};
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GCharPtr fallback(static_cast<char*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) {
          g_variant_unref(reply);
        } else {
          launch_default(fallback.get());
        }
      },
      folder_uri.release());
}

void notify_finished(const std::string& path) {
  GCharPtr name(g_path_get_basename(path.c_str()));
  DesktopNotification notification;
  notification.summary = "Download finished";
  notification.body = name.get();
  notification.actions = {{"open", "Open"}, {"show", "Show in folder"}};
  notification.on_action = [path](const std::string& key) {
    if (key == "open" || key == "default") {
      GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      if (uri) launch_default(uri.get());
    } else if (key == "show") {
      show_in_folder(path);
    }
  };
  show_desktop_notification(std::move(notification));
}

void notify_failed(const std::string& name, const std::string& reason) {
  DesktopNotification notification;
  notification.summary = "Download failed";
  notification.body = reason.empty() ? name : name + ": " + reason;
  show_desktop_notification(std::move(notification));
}

std::optional<std::uint64_t> announced_length(WebKitURIResponse* response) {
  const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
  if (length == 0) return std::nullopt;
  return length;
}

std::string content_encoding(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  return value ? value : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadRecord* record = record_of(download);
  record->name = safe_download_name(suggested ? suggested : "");
  auto directory = ensure_download_directory(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD),
                                             g_get_home_dir());
  auto hidden =
      directory ? reserve_hidden_file(*directory) : Result<std::string>(directory.error());
  if (!hidden) {
    record->failed = true;
    notify_failed(record->name, hidden.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  record->directory = *directory;
  record->hidden_path = *hidden;
  GCharPtr uri(g_filename_to_uri(hidden->c_str(), nullptr, nullptr));
  // The reserved file is the shell's own; the engine writes the download over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  record_of(download)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer) {
  DownloadRecord* record = record_of(download);
  if (record->hidden_path.empty()) return;
  const std::string hidden = std::exchange(record->hidden_path, {});
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!record->failed &&
      is_short_download(webkit_download_get_received_data_length(download),
                        announced_length(response), content_encoding(response))) {
    record->failed = true;
  }
  if (record->failed) {
    g_unlink(hidden.c_str());
    notify_failed(record->name, "");
    return;
  }
  auto published = publish_download(hidden, record->directory, record->name);
  if (!published) {
    g_unlink(hidden.c_str());
    notify_failed(record->name, published.error());
    return;
  }
  notify_finished(*published);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_object_set_data_full(G_OBJECT(download), kRecordKey, new DownloadRecord(),
                         [](gpointer data) { delete static_cast<DownloadRecord*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kConnectedKey)) return;
  g_object_set_data(G_OBJECT(context), kConnectedKey, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace bc
