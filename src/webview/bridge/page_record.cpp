/*
 * Keeps a PageRecord on each tracked web view and renews its origin and document number when a
 * load commits; page_record reads it back.
 */
#include "webview/bridge/page_record.hpp"

#include "core/signal_connection.hpp"
#include "url/origin.hpp"

namespace bc {
namespace {

constexpr const char* kDataKey = "bc-page-record";

PageRecord* record_of(WebKitWebView* webview) {
  return static_cast<PageRecord*>(g_object_get_data(G_OBJECT(webview), kDataKey));
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, PageRecord* record) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Shared by all views, so two commits do not get the same number, even in different views.
  static std::uint64_t last_document = 0;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(webview);
  const char* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
  // Without a main resource or address the origin becomes empty, so the previous page's origin
  // does not linger.
  record->committed_origin = uri ? origin_of(uri) : std::string();
  record->document = ++last_document;
}

}  // namespace

void track_committed_page(WebKitWebView* webview) {
  auto* record = new PageRecord();
  g_object_set_data_full(G_OBJECT(webview), kDataKey, record,
                         [](gpointer data) { delete static_cast<PageRecord*>(data); });
  // The record goes with the view, and so does the handler.
  connect_for_life(webview, "load-changed", +on_load_changed, record);
}

const PageRecord& page_record(WebKitWebView* webview) {
  // Static because a reference to it is returned for null or untracked views.
  static const PageRecord kNone;
  const PageRecord* record = webview ? record_of(webview) : nullptr;
  return record ? *record : kNone;
}

}  // namespace bc
