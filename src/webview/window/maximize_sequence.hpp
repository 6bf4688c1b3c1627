// Maximizing a window that may not be resizable: window managers refuse to maximize a fixed-size
// window, so it is made resizable for the moment the request needs.
#pragma once
#include <gtk/gtk.h>

namespace bc {

// On idle sources at G_PRIORITY_DEFAULT_IDLE, one step per run: make resizable, maximize (through
// request_state_change), restore `resizable` (a fixed size once the window is reported maximized,
// or after a second).
void queue_maximize(GtkWindow* window, bool resizable);

}  // namespace bc
