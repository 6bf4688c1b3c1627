#include "webview/page/window_keys.hpp"

#include "core/gobject_ptr.hpp"
#include "webview/page/find_bar.hpp"
#include "webview/recovery/page_recovery.hpp"

namespace bc {

KeyModifiers key_modifiers_of(guint state) {
  KeyModifiers m;
  m.shift = state & GDK_SHIFT_MASK;
  m.ctrl = state & GDK_CONTROL_MASK;
  m.alt = state & GDK_MOD1_MASK;
  m.other = state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);
  return m;
}

namespace {

// The same dialog window.print() opens, attached to the window. It runs a loop of its own
// until it is answered, so it opens once the key press has been handled.
void print_later(WebKitWebView* webview) {
  using Held = GObjectPtr<WebKitWebView>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) {
        WebKitWebView* view = static_cast<Held*>(data)->get();
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (gtk_widget_in_destruction(GTK_WIDGET(view)) || !GTK_IS_WINDOW(toplevel)) {
          return G_SOURCE_REMOVE;
        }
        auto print = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
        webkit_print_operation_run_dialog(print.get(), GTK_WINDOW(toplevel));
        return G_SOURCE_REMOVE;
      },
      new Held(Held::add_ref(webview)), [](gpointer data) { delete static_cast<Held*>(data); });
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* webview = static_cast<WebKitWebView*>(data);
  switch (window_key_of(event->keyval, key_modifiers_of(event->state))) {
    case WindowKey::kNone:
      return FALSE;
    case WindowKey::kBack:
      // The shell's page offers its own way back, to the service.
      if (shell_page_shown(webview)) return FALSE;
      if (webkit_web_view_can_go_back(webview)) webkit_web_view_go_back(webview);
      return TRUE;
    case WindowKey::kForward:
      if (shell_page_shown(webview)) return FALSE;
      if (webkit_web_view_can_go_forward(webview)) webkit_web_view_go_forward(webview);
      return TRUE;
    case WindowKey::kFind:
      open_find_bar(webview);
      return TRUE;
    case WindowKey::kFindNext:
      return find_bar_step(webview, true);
    case WindowKey::kFindPrevious:
      return find_bar_step(webview, false);
    case WindowKey::kPrint:
      print_later(webview);
      return TRUE;
    case WindowKey::kClose:
      // As the window manager's close: the window's close procedure runs, and may keep it.
      gtk_window_close(GTK_WINDOW(window));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void connect_window_keys(GtkWidget* window, WebKitWebView* webview) {
  // Handlers of the window's own signal run before its default handler hands the key to the
  // focused widget.
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_key_press), webview,
                          GConnectFlags(0));
}

}  // namespace bc
