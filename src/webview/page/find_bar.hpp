// Find in page: a small bar of the shell's own over the bottom of the page's content, away from
// the title bar the page draws at its top. Typing searches the page as it goes (case-insensitive,
// wrapping at the ends, every match marked), Enter and Shift+Enter step to the next and previous
// match, the bar says how many there are, and Escape closes it and gives the page the focus
// back. While the bar has the focus, no key reaches the page. Main thread only.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

// Once per web view, with `overlay` the view's parent: the bar goes into the overlay, hidden.
// It lives as long as the overlay holds it.
void add_find_bar(GtkOverlay* overlay, WebKitWebView* webview);

// Shows the bar, or brings the focus back to it, with its text selected.
void open_find_bar(WebKitWebView* webview);

// The next (or previous) match while the bar is open; false, and nothing done, while it is not.
bool find_bar_step(WebKitWebView* webview, bool forward);

}  // namespace bc
