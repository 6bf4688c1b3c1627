// The window's own keys, taken before its page as the reload keys are: Alt+Left and Alt+Right
// and the keyboard's Back and Forward keys go back and forward in the view's history, Ctrl+F
// opens the find bar (Ctrl+G and Ctrl+Shift+G step through its matches while it is open), Ctrl+P
// opens the print dialog, and Ctrl+Q and Ctrl+W close the window as the window manager's close
// does. While the shell's own page is shown, back and forward are that page's. Main thread only.
#pragma once
#include <webkit2/webkit2.h>

#include "webview/page/logic/window_keys.hpp"

namespace bc {

// The modifiers of a key event's state that shortcuts read.
KeyModifiers key_modifiers_of(guint state);

// Once per window; the view lives as long as the window that holds it, and its find bar was
// added (add_find_bar) before.
void connect_window_keys(GtkWidget* window, WebKitWebView* webview);

}  // namespace bc
