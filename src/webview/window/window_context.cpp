/*
 * Hangs a WindowContext on a GtkWindow as GObject data, and finds it again from a widget inside
 * that window.
 */
#include "webview/window/window_context.hpp"

#include "webview/app_context.hpp"
#include "webview/window/window_table.hpp"

namespace bc {
namespace {
constexpr const char* kKey = "bc-window-context";
}

void attach_window_context(AppContext& app, const std::string& label, GtkWidget* window) {
  // The window owns the context: GObject runs the deleter when the window is finalized or the key
  // is set again.
  g_object_set_data_full(G_OBJECT(window), kKey, new WindowContext{&app, label},
                         [](gpointer data) { delete static_cast<WindowContext*>(data); });
}

WindowContext* window_context_of(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!toplevel) return nullptr;
  // A widget not yet placed in a window is its own toplevel; it carries no such data, so the
  // result is null.
  return static_cast<WindowContext*>(g_object_get_data(G_OBJECT(toplevel), kKey));
}

WindowEntry* window_entry_of(GtkWidget* widget) {
  WindowContext* context = window_context_of(widget);
  return context ? context->app->windows().find(context->label) : nullptr;
}

}  // namespace bc
