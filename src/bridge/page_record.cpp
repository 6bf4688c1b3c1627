/*
 * Attaches a PageRecord to a web view and updates its origin each time a load is committed.
 * page_record returns a shared empty record until track_committed_page has run.
 */
#include "bridge/page_record.hpp"

#include "url/origin.hpp"

namespace bc {
namespace {

constexpr const char* kDataKey = "bc-page-record";

PageRecord* record_of(WebKitWebView* webview) {
  return static_cast<PageRecord*>(g_object_get_data(G_OBJECT(webview), kDataKey));
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* record = static_cast<PageRecord*>(data);
  WebKitWebResource* resource = webkit_web_view_get_main_resource(webview);
  const char* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
  // Without an address the origin is cleared, so that of the previous page does not linger.
  record->committed_origin = uri ? origin_of(uri) : std::string();
}

}  // namespace

// Call once per web view: setting the data again deletes the earlier record, to which the earlier
// signal handler still points.
void track_committed_page(WebKitWebView* webview) {
  auto* record = new PageRecord();
  g_object_set_data_full(G_OBJECT(webview), kDataKey, record,
                         [](gpointer data) { delete static_cast<PageRecord*>(data); });
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), record);
}

const PageRecord& page_record(WebKitWebView* webview) {
  static const PageRecord kNone;
  const PageRecord* record = webview ? record_of(webview) : nullptr;
  return record ? *record : kNone;
}

}  // namespace bc
