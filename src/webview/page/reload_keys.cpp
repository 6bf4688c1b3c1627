#include "webview/page/reload_keys.hpp"

#include "webview/recovery/page_recovery.hpp"

namespace bc {

ReloadKey reload_key_of(guint keyval, GdkModifierType state) {
  const auto modifiers = state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK |
                                  GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);
  const bool shift = modifiers & GDK_SHIFT_MASK;
  const auto others = modifiers & ~GDK_SHIFT_MASK;
  switch (keyval) {
    case GDK_KEY_F5:
      if (others != 0) return ReloadKey::kNone;
      return shift ? ReloadKey::kReloadBypassingCache : ReloadKey::kReload;
    case GDK_KEY_r:
    case GDK_KEY_R:
      if (others != GDK_CONTROL_MASK) return ReloadKey::kNone;
      return shift ? ReloadKey::kReloadBypassingCache : ReloadKey::kReload;
    default:
      return ReloadKey::kNone;
  }
}

namespace {

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* webview = static_cast<WebKitWebView*>(data);
  const ReloadKey key = reload_key_of(event->keyval, static_cast<GdkModifierType>(event->state));
  if (key == ReloadKey::kNone || shell_page_shown(webview)) return FALSE;
  if (key == ReloadKey::kReload) {
    webkit_web_view_reload(webview);
  } else {
    webkit_web_view_reload_bypass_cache(webview);
  }
  return TRUE;
}

}  // namespace

void connect_reload_keys(GtkWidget* window, WebKitWebView* webview) {
  // Handlers of the window's own signal run before its default handler hands the key to the
  // focused web view. The view lives as long as the window that holds it.
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_key_press), webview,
                          GConnectFlags(0));
}

}  // namespace bc
