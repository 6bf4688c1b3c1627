// Resizing a frameless window by its edges: a press or touch near an edge starts the window
// manager's resize drag, and the pointer shows the edge's cursor.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

// Press and touch on the web view; the press still reaches the page.
void connect_webview_edge_resize(WebKitWebView* webview);

// Motion (cursor), press and touch on the window itself.
void connect_window_edge_resize(GtkWindow* window);

}  // namespace bc
