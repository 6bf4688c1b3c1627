// Follows the desktop's light or dark preference, read from the settings portal.
#pragma once

namespace bc {

// Asks the portal on the session bus, without blocking, for org.freedesktop.appearance
// color-scheme and sets GTK's dark-theme preference from the answer (1 is dark). When the bus or
// the portal is not there, the setting is left alone.
void follow_portal_color_scheme();

}  // namespace bc
