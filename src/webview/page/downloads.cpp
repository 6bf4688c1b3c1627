/*
 * Follows each download of a connected web context from its start signal to its finish, using a
 * record attached to the download and one process-wide Downloads object. Choosing a destination
 * takes one of the page's slots, reserves a hidden file, lists it in the journal and asks for a
 * panel row; arriving data updates that row and checks the disk. A failure, the user's Cancel and
 * a lack of space leave marks in the record, which on_finished reads to decide between publishing
 * the file and removing it. stop_all_downloads silences the reports and removes the reserved files
 * at the end of the program.
 */
#include "webview/page/downloads.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/places.hpp"
#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/page/desktop_notifications.hpp"
#include "webview/page/download_panel.hpp"
#include "webview/page/file_actions.hpp"
#include "webview/page/logic/download_file.hpp"
#include "webview/page/logic/download_leftovers.hpp"
#include "webview/page/logic/download_names.hpp"
#include "webview/page/logic/download_rules.hpp"

namespace bc {
namespace {

constexpr const char* kConnectedKey = "bc-downloads";
constexpr const char* kRecordKey = "bc-download";
constexpr const char* kSlotsKey = "bc-download-slots";
constexpr const char* kJournalName = "downloads-in-progress";
// The free space is looked at again each time this much more has arrived.
constexpr std::uint64_t kSpaceCheckStep = 1024 * 1024;

// Attached to its download and deleted with it. The signal handlers share their state through it,
// as each of them gets just the download.
struct DownloadRecord {
  std::string directory;
  std::string hidden_path;  // empty until a destination was reserved, and again once it is handled
  std::string name;         // the safe name it is to have
  // Set for a refusal, an engine error and a file that came out too short alike; on_finished
  // publishes nothing that has it.
  bool failed = false;
  bool holds_slot = false;
  bool cancelled_by_user = false;
  std::string stop_reason;  // why the shell stopped it, when it did
  // Received bytes at which the disk is looked at next. Zero makes the first data check at once; a
  // check at 300000 bytes puts the next at 1348576.
  std::uint64_t next_space_check = 0;
};

// The downloads of the process and the hidden files reserved for them.
struct Downloads {
  std::string journal;
  std::set<std::string> reserved;
  // Holds a reference to each download from its start until on_finished, so that
  // stop_all_downloads can reach them.
  std::map<WebKitDownload*, GObjectPtr<WebKitDownload>> live;
  // Set by stop_all_downloads and not reset: new downloads are refused, and those that end are no
  // longer reported.
  bool ending = false;

  void reserve(const std::string& path) {
    reserved.insert(path);
    if (!journal.empty()) write_download_journal(journal, reserved);
  }
  // A second release of the same path changes nothing and leaves the journal unwritten. That
  // matters when a download finishes after stop_all_downloads has already removed its file.
  void release(const std::string& path) {
    if (reserved.erase(path) != 0 && !journal.empty()) write_download_journal(journal, reserved);
  }
};

Downloads& downloads() {
  static auto* instance = new Downloads();
  return *instance;
}

DownloadRecord* record_of(WebKitDownload* download) {
  return static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), kRecordKey));
}

// Made on first use and owned by the view, so each view has its own count, which goes when the
// view does.
DownloadSlots& slots_of(WebKitWebView* webview) {
  auto* slots = static_cast<DownloadSlots*>(g_object_get_data(G_OBJECT(webview), kSlotsKey));
  if (!slots) {
    slots = new DownloadSlots();
    g_object_set_data_full(G_OBJECT(webview), kSlotsKey, slots,
                           [](gpointer data) { delete static_cast<DownloadSlots*>(data); });
  }
  return *slots;
}

// Empty when there is no data directory; reserve and release then keep the set in memory and write
// no journal.
std::string journal_of(const std::string& identifier) {
  const auto directory = data_directory(process_env(), identifier);
  return directory ? *directory + "/" + kJournalName : std::string();
}

std::string base_name(const std::string& path) {
  GCharPtr name(g_path_get_basename(path.c_str()));
  return name.get();
}

void notify_saved(const std::string& path, const std::string& summary, const std::string& body) {
  DesktopNotification notification;
  notification.summary = summary;
  notification.body = body;
  notification.actions = {{"open", "Open"}, {"show", "Show in folder"}};
  // The path is captured by value, because the user may choose an action long after this function
  // has returned.
  notification.on_action = [path](const std::string& key) {
    if (key == "open" || key == "default") {
      open_file(path);
    } else if (key == "show") {
      show_file_in_folder(path);
    }
  };
  show_desktop_notification(std::move(notification));
}

void notify(const std::string& summary, const std::string& name, const std::string& reason) {
  DesktopNotification notification;
  notification.summary = summary;
  notification.body = reason.empty() ? name : name + ": " + reason;
  show_desktop_notification(std::move(notification));
}

std::string too_little_space_reason() {
  GCharPtr amount(g_format_size(kMinFreeBytes));
  return std::string("stopped, as it would leave less than ") + amount.get() + " free on the disk";
}

// The engine gives 0 when no length was announced, so 0 counts as unknown here, even for a file
// that really is empty.
std::optional<std::uint64_t> announced_length(WebKitURIResponse* response) {
  const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
  if (length == 0) return std::nullopt;
  return length;
}

// on_finished needs this beside the announced length: Content-Length counts the encoded bytes,
// which can differ from the size of the decoded data.
std::string content_encoding(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  return value ? value : "";
}

void cancel_by_user(WebKitDownload* download) {
  // Marked before the cancel, so that the mark is there whenever the finish arrives and end_unkept
  // reports "Cancelled" without a notification.
  record_of(download)->cancelled_by_user = true;
  webkit_download_cancel(download);
}

// A page runs a bounded number of downloads at once; past that they are refused, and told once a
// burst. Whether this one may run.
bool admit(WebKitDownload* download, DownloadRecord& record) {
  if (downloads().ending) return false;
  WebKitWebView* webview = webkit_download_get_web_view(download);
  // Without a view there is no page to count against. The download runs without a slot, and
  // holds_slot stays false so that on_finished gives none back.
  if (!webview) return true;
  DownloadSlots& slots = slots_of(webview);
  if (slots.try_start()) {
    record.holds_slot = true;
    return true;
  }
  if (slots.tell_refusal(DownloadSlots::Clock::now())) {
    notify("Download refused", record.name,
           "this page already runs " + std::to_string(kMaxRunningDownloads) +
               " downloads, the most it may run at once");
  }
  return false;
}

// Returning TRUE tells the engine that the destination is settled here, also on the paths that
// cancel instead of setting one.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadRecord* record = record_of(download);
  // Comes before admit, whose refusal message shows this name.
  record->name = safe_download_name(suggested ? suggested : "");
  if (!admit(download, *record)) {
    // hidden_path is still empty here, so on_finished returns early and does not report the
    // refusal a second time.
    record->failed = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  auto directory = ensure_download_directory(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD),
                                             g_get_home_dir());
  auto hidden =
      directory ? reserve_hidden_file(*directory) : Result<std::string>(directory.error());
  if (!hidden) {
    // The slot taken in admit is not given back here: on_finished does that before it looks at
    // hidden_path.
    record->failed = true;
    notify("Download failed", record->name, hidden.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  record->directory = *directory;
  record->hidden_path = *hidden;
  // From here until release the journal lists the file, so the next start can remove it if this
  // run ends abruptly.
  downloads().reserve(*hidden);
  GCharPtr uri(g_filename_to_uri(hidden->c_str(), nullptr, nullptr));
  // The reserved file is the shell's own; the engine writes the download over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  panel_download_started(webkit_download_get_web_view(download), download, record->name,
                         [download] { cancel_by_user(download); });
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer) {
  DownloadRecord* record = record_of(download);
  // One that is being stopped has nothing more to show or check.
  if (record->hidden_path.empty() || record->failed || record->cancelled_by_user ||
      !record->stop_reason.empty()) {
    return;
  }
  // The running total, not the size of the latest piece that the signal passes.
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  const auto total = announced_length(webkit_download_get_response(download));
  panel_download_progress(download, received, total);
  if (received < record->next_space_check) return;
  record->next_space_check = received + kSpaceCheckStep;
  struct statvfs space {};
  // When the disk cannot be asked, the download goes on, and the next try comes one step later.
  if (statvfs(record->directory.c_str(), &space) != 0) return;
  // f_bavail counts blocks open to ordinary users, in units of f_frsize: 250000 blocks of 4096
  // bytes are 1024000000 bytes. The cast makes the product 64 bits wide.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  if (leaves_too_little_space(free_bytes, received, total)) {
    // Set before the cancel: it stops further checks in this handler and gives end_unkept its
    // text.
    record->stop_reason = too_little_space_reason();
    webkit_download_cancel(download);
  }
}

// A cancel arrives here too. The engine emits "finished" after "failed", so the cleaning up is
// left to on_finished.
void on_failed(WebKitDownload* download, GError*, gpointer) {
  record_of(download)->failed = true;
}

// What is left of a download that is not kept: its hidden file, and the engine's file beside it.
void remove_partial_files(const std::string& hidden) {
  // Either file may be missing, so the results are ignored. The journal entry goes last: an end
  // between these steps still leaves the path listed for the next start.
  g_unlink(hidden.c_str());
  g_unlink((hidden + std::string(kEngineDownloadSuffix)).c_str());
  downloads().release(hidden);
}

// The order of the tests matters, since a cancelled or stopped download also counts as failed. The
// user's own Cancel comes first and shows in the panel alone.
void end_unkept(WebKitDownload* download, const DownloadRecord& record) {
  if (downloads().ending) return;
  if (record.cancelled_by_user) {
    panel_download_ended(download, "Cancelled", "");
    return;
  }
  if (!record.stop_reason.empty()) {
    notify("Download stopped", record.name, record.stop_reason);
    panel_download_ended(download, "Stopped: not enough free space", "");
    return;
  }
  notify("Download failed", record.name, "");
  panel_download_ended(download, "Failed", "");
}

void on_finished(WebKitDownload* download, gpointer) {
  DownloadRecord* record = record_of(download);
  // Keeps the download, and the record attached to it, alive for the rest of this function once
  // the map gives up its reference.
  const auto held = GObjectPtr<WebKitDownload>::add_ref(download);
  downloads().live.erase(download);
  if (record->holds_slot) {
    record->holds_slot = false;
    if (WebKitWebView* webview = webkit_download_get_web_view(download)) slots_of(webview).ended();
  }
  // No destination was reserved: the download was refused or no hidden file could be made, and
  // on_decide_destination has dealt with it.
  if (record->hidden_path.empty()) return;
  // Emptying the field marks the file as handled, so later data is ignored; the local copy carries
  // the path on.
  const std::string hidden = std::exchange(record->hidden_path, {});
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!record->failed &&
      is_short_download(webkit_download_get_received_data_length(download),
                        announced_length(response), content_encoding(response))) {
    // A transfer that ended without an error but brought too little is treated like a failed one,
    // so a cut-off file is not published.
    record->failed = true;
  }
  if (record->failed) {
    remove_partial_files(hidden);
    end_unkept(download, *record);
    return;
  }
  // Complete: whatever name it gets, it is the user's now and never a leftover.
  const PublishedDownload published = publish_download(hidden, record->directory, record->name);
  downloads().release(hidden);
  if (downloads().ending) return;
  // Taken from the published path, as the file may have got a name other than record->name.
  const std::string saved_as = base_name(published.path);
  if (published.problem.empty()) {
    notify_saved(published.path, "Download finished", saved_as);
    panel_download_ended(download, "Finished", published.path);
  } else {
    notify_saved(published.path, "Download saved under another name",
                 saved_as + " (" + published.problem + ")");
    panel_download_ended(download, "Saved as " + saved_as, published.path);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  downloads().live[download] = GObjectPtr<WebKitDownload>::add_ref(download);
  // Attached before the handlers are connected, because they use the record without a null check.
  g_object_set_data_full(G_OBJECT(download), kRecordKey, new DownloadRecord(),
                         [](gpointer data) { delete static_cast<DownloadRecord*>(data); });
  connect_for_life(download, "decide-destination", on_decide_destination);
  connect_for_life(download, "received-data", on_received_data);
  connect_for_life(download, "failed", on_failed);
  connect_for_life(download, "finished", on_finished);
}

}  // namespace

void connect_downloads(WebKitWebContext* context, const std::string& identifier) {
  // The first identifier that yields a path sets the journal for the whole process; contexts
  // connected later share it.
  if (downloads().journal.empty()) downloads().journal = journal_of(identifier);
  if (g_object_get_data(G_OBJECT(context), kConnectedKey)) return;
  g_object_set_data(G_OBJECT(context), kConnectedKey, GINT_TO_POINTER(1));
  connect_for_life(context, "download-started", on_download_started);
}

void remove_download_leftovers_of(const std::string& identifier) {
  const std::string journal = journal_of(identifier);
  if (!journal.empty()) remove_download_leftovers(journal);
}

void stop_all_downloads() {
  Downloads& all = downloads();
  // Comes before the cancels, so that the downloads they end raise no notifications.
  all.ending = true;
  // A copy, because on_finished erases from the live map and could do so while a loop over it is
  // still cancelling.
  std::vector<GObjectPtr<WebKitDownload>> running;
  for (const auto& [download, held] : all.live) running.push_back(held);
  for (const auto& download : running) webkit_download_cancel(download.get());
  // The files go now, without waiting for the engine's answer: at a session's end its processes
  // may be gone already, and the engine does not take kindly to being waited on then. What it
  // still holds open it writes nowhere, and a cancelled transfer creates no file.
  const std::set<std::string> left = all.reserved;
  // Runs over a copy as well, since remove_partial_files takes each path out of the reserved set.
  for (const auto& hidden : left) remove_partial_files(hidden);
}

}  // namespace bc
