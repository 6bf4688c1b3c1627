// How the web view treats navigation, new windows, file drops, page loads and the extra mouse
// buttons.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

class Application;

void connect_webview_policies(Application& app, WebKitWebView* webview, bool drag_drop_enabled);

}  // namespace bc
