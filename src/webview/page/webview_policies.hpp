// How the web view treats navigation, new windows, file drops, page loads and the extra mouse
// buttons.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

class AppContext;

void connect_webview_policies(AppContext& app, WebKitWebView* webview, bool drag_drop_enabled);

}  // namespace bc
