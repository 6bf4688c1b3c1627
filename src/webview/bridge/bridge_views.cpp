/*
 * Finds the window a web view belongs to by comparing pointers over the live windows, and bundles
 * what a call from its page is checked against.
 */
#include "webview/bridge/bridge_views.hpp"

#include "webview/app_context.hpp"
#include "webview/bridge/page_record.hpp"

namespace bc {

std::optional<std::string> window_showing(AppContext& app, WebKitWebView* webview) {
  // webview_of gives null for a window without a view, which a null argument would match.
  if (!webview) return std::nullopt;
  for (const auto& label : app.window_labels()) {
    if (app.webview_of(label) == webview) return label;
  }
  return std::nullopt;
}

Gate gate_for(const AppContext& app, const PageRecord& record, const std::string& label,
              const std::shared_ptr<CallBudget>& budget) {
  return Gate{app.invoke_key(), record.committed_origin, budget, label, record.document};
}

}  // namespace bc
