// A thin strip of the shell's own across the top of a window whose first page is slow to come:
// the product name, "Connecting…", a band that moves the window and a close button. It goes
// away when the page commits, and never shows on a start faster than FirstCommitWait's delay.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace bc {

// Main thread, once per window, before `webview` is packed into `box` (the window's content
// box). The strip lives in the box and keeps what it needs for as long as it lives.
void add_connecting_strip(GtkWindow* window, GtkWidget* box, WebKitWebView* webview,
                          const std::string& product_name);

}  // namespace bc
