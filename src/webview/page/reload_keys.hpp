// The browser's reload keys on the service's page: F5 and Ctrl+R reload it, Shift+F5 and
// Ctrl+Shift+R reload it without the cache. Zoom keys are not among them.
#pragma once
#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

namespace bc {

enum class ReloadKey { kNone, kReload, kReloadBypassingCache };

// What a key press means, from its key value and modifier state. Pure.
ReloadKey reload_key_of(guint keyval, GdkModifierType state);

// The window takes these keys before its page does, except while the shell's own page is shown:
// there they are the page's Retry.
void connect_reload_keys(GtkWidget* window, WebKitWebView* webview);

}  // namespace bc
