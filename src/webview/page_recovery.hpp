// Keeps a web view usable when the service's page is not there: a failed top-frame load, a web
// process that ends, or a page that closes its own web view puts the shell's own page in its
// place (a title bar with the window controls, the cause, the address and a retry), and the
// address that failed is tried again by itself until it loads.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

// Main thread, once per web view, before its first load. What it keeps lives as long as the view.
void connect_page_recovery(WebKitWebView* webview);

// Whether the view shows the shell's own page (or is loading it) rather than a page of the web.
bool shell_page_shown(WebKitWebView* webview);

}  // namespace bc
