// Keys the page did not use, handed back by the engine, kept for the view. The engine sends a
// key press or release to the page first; one the page leaves alone it hands back to GTK from
// the top, and lets it through the view the second time only. When the window's own keys have
// moved the focus away from the view meanwhile (Ctrl+F: the engine still has the Ctrl press),
// the key handed back would go to the newly focused widget instead, and the view would let the
// page's next key through unseen. Main thread only.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

// Once per window and its view, before the window's other key handlers.
void connect_returned_keys(GtkWidget* window, WebKitWebView* webview);

}  // namespace bc
