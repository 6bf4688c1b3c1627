#include "bridge/script_messages.hpp"

#include <optional>
#include <string>

#include "bridge/dispatch.hpp"
#include "bridge/reply_scripts.hpp"
#include "bridge/scheme_router.hpp"
#include "bridge/script_message.hpp"
#include "core/app_context.hpp"
#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

// The window whose web view posts through `manager`; each web view has a manager of its own.
std::optional<std::string> window_of(AppContext& app, WebKitUserContentManager* manager) {
  for (const auto& label : app.window_labels()) {
    WebKitWebView* webview = app.webview_of(label);
    if (webview && webkit_web_view_get_user_content_manager(webview) == manager) return label;
  }
  return std::nullopt;
}

// WebKitGTK 4.1 hands the message as a WebKitJavascriptResult (a bare JSCValue in 6.0).
std::string message_text(WebKitJavascriptResult* result) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  GCharPtr text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  auto& app = *static_cast<AppContext*>(data);
  const auto window = window_of(app, manager);
  if (!window) return;
  const std::string label = *window;

  auto request = parse_script_message(message_text(result));
  if (!request) {
    app.evaluate_script(label, "console.error(" + json_string_literal(request.error()) + ")");
    return;
  }
  const char* page_url = webkit_web_view_get_uri(app.webview_of(label));
  request->origin_url = page_url ? page_url : "";

  std::optional<ChannelOwner> channel;
  if (channel_allowed(*request)) channel = ChannelOwner{label, origin_of(request->origin_url)};
  Responder responder([&app, label, callback = request->callback, error = request->error,
                       channel = std::move(channel)](InvokeResponse response) {
    app.evaluate_script(label, message_reply_script(std::move(response), callback, error, channel));
  });
  dispatch_invoke(app, std::move(request).value(), label, label, std::move(responder));
}

}  // namespace

void connect_script_messages(AppContext& app, WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_message), &app);
}

}  // namespace bc
