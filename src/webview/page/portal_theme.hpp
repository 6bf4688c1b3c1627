// Follows the desktop's light or dark preference, read from the settings portal.
#pragma once
#include <gtk/gtk.h>

namespace bc {

// For as long as `window` lives: asks the portal on the session bus, without blocking, for
// org.freedesktop.appearance color-scheme, sets GTK's dark-theme preference from the answer
// (1 is dark, anything else light), and follows the portal's change signal. The bus starts the
// portal when it is not running yet. When the bus or the portal is not there, the setting is left
// alone.
void follow_portal_color_scheme(GtkWidget* window);

}  // namespace bc
