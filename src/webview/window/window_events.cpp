/*
 * Turns a window's GTK signals into cached state in its WindowEntry and into window events sent
 * out through the AppContext. start_state_tracking fills the cache and connects the handlers that
 * keep it current; connect_window_events adds those that raise events, one of which reads the
 * cached on_screen flag. The cache handlers and raise look the entry up by label each time, so a
 * signal that comes after the entry has left the table changes nothing. page_event_of then gives
 * the name and payload under which a page hears of an event.
 */
#include "webview/window/window_events.hpp"

#include <cmath>

#include "core/signal_connection.hpp"
#include "webview/app_context.hpp"
#include "webview/window/edge_resize.hpp"
#include "webview/window/state_requests.hpp"
#include "webview/window/window_context.hpp"
#include "webview/window/window_table.hpp"

namespace bc {
namespace {

int scale_of(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

// Multiplied as double before narrowing. Negative places are valid and keep their sign: -10,30 at
// scale 2 becomes -20,60.
PhysicalPosition physical_position(int x, int y, int scale) {
  return {static_cast<std::int32_t>(std::lround(static_cast<double>(x) * scale)),
          static_cast<std::int32_t>(std::lround(static_cast<double>(y) * scale))};
}

// Negative sides are raised to 0 first, since a cast to unsigned would turn -1 into a huge size.
// 800x600 at scale 2 gives 1600x1200.
PhysicalSize physical_size(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(std::max(0, width) * scale),
          static_cast<std::uint32_t>(std::max(0, height) * scale)};
}

// Drops the event when the widget's window has no context or its entry is gone, so callers need
// not check.
void raise(GtkWidget* widget, WindowEvent event) {
  WindowContext* context = window_context_of(widget);
  if (!context) return;
  if (WindowEntry* entry = context->app->windows().find(context->label)) {
    context->app->emit_window_event(*entry, event);
  }
}

// Stores the event's logical pixels unscaled, and does so before the window is mapped too, unlike
// on_configure_event.
gboolean on_configure_cache(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  if (WindowEntry* entry = window_entry_of(widget)) {
    entry->last_x = event->x;
    entry->last_y = event->y;
    entry->last_width = event->width;
    entry->last_height = event->height;
  }
  return FALSE;
}

// Serves both "map-event" and "unmap-event"; the event type tells them apart, so on_screen turns
// false again when the window is unmapped.
gboolean on_map_cache(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (WindowEntry* entry = window_entry_of(widget)) entry->on_screen = event->type == GDK_MAP;
  return FALSE;
}

gboolean on_window_state_cache(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (WindowEntry* entry = window_entry_of(widget)) {
    entry->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    entry->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    // Touched only when this bit changed, while the two flags above are copied from every report.
    // fullscreen_requested is left alone: it holds the wish, not the desktop's report.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
      entry->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    }
  }
  return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // GTK never destroys the window on its own: the close procedure decides.
  if (WindowContext* context = window_context_of(widget)) {
    context->app->close_window(context->label);
  }
  // TRUE ends the emission; with FALSE, GTK's default handling would destroy the window at once.
  return TRUE;
}

// The context can still be read here, because GObject data is released at finalization, which
// comes after "destroy".
void on_destroy(GtkWidget* widget, gpointer) {
  if (WindowContext* context = window_context_of(widget)) {
    context->app->on_window_destroyed(context->label);
  }
}

// A place and size in logical pixels, as a move and a resize.
void raise_move_and_resize(GtkWidget* widget, int x, int y, int width, int height) {
  // One scale serves both events, so the place and the size always belong together.
  const int scale = scale_of(GTK_WINDOW(widget));
  WindowEvent moved{WindowEvent::Kind::kMoved};
  moved.position = physical_position(x, y, scale);
  raise(widget, moved);
  WindowEvent resized{WindowEvent::Kind::kResized};
  resized.size = physical_size(width, height, scale);
  raise(widget, resized);
}

// The window's place on the screen (the given one until it has a GdkWindow) and the given size.
void raise_geometry(GtkWidget* widget, int x, int y, int width, int height) {
  // The root origin is the corner of the window manager's frame, so when there is a GdkWindow the
  // caller's x and y are overwritten with it.
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
    gdk_window_get_root_origin(gdk_window, &x, &y);
  }
  raise_move_and_resize(widget, x, y, width, height);
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  // Before the window is mapped the server reports where it was created (0,0 as a rule), not
  // a place the user or the window manager chose: recorded, it would become the window's
  // previous place, or undo a restored one. Its real place is taken when it is mapped.
  const WindowEntry* entry = window_entry_of(widget);
  // A missing entry does not stop here; raise finds the same and drops the event.
  if (entry && !entry->on_screen) return FALSE;
  raise_geometry(widget, event->x, event->y, event->width, event->height);
  return FALSE;
}

// Raises the move and resize that on_configure_event held back before mapping. The map event
// carries no geometry, so GTK is asked for it.
gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  raise_geometry(widget, x, y, width, height);
  return FALSE;
}

gboolean on_window_state_event(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  // The changed mask is set on entering and on leaving a state, so both maximizing and restoring
  // pass. Other changes, focus or fullscreen alone for example, raise nothing here.
  if (!(event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED))) {
    return FALSE;
  }
  GtkWindow* window = GTK_WINDOW(widget);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  raise_move_and_resize(widget, x, y, width, height);
  return FALSE;
}

// Serves "focus-in-event" and "focus-out-event"; the event's own flag says which.
gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer) {
  WindowEvent focused{WindowEvent::Kind::kFocused};
  focused.focused = event->in;
  raise(widget, focused);
  return FALSE;
}

// The physical size goes along because it changes even when the logical one does not: a window of
// 800x600 going from scale 1 to 2 is reported as 1600x1200.
void on_scale_factor(GtkWidget* widget, GParamSpec*, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  const int scale = scale_of(window);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  WindowEvent changed{WindowEvent::Kind::kScaleFactorChanged};
  changed.scale_factor = scale;
  changed.size = physical_size(width, height, scale);
  raise(widget, changed);
}

// The signal comes from the shared GtkSettings object, not from the window, so the window arrives
// as user data.
void on_theme(GtkSettings* settings, GParamSpec*, gpointer window) {
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  WindowEvent changed{WindowEvent::Kind::kThemeChanged};
  changed.dark = dark;
  raise(GTK_WIDGET(window), changed);
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent load, gpointer) {
  // The other load stages are ignored. The handler stays connected, so page_committed is told of
  // each later commit as well.
  if (load != WEBKIT_LOAD_COMMITTED) return;
  if (WindowEntry* entry = window_entry_of(GTK_WIDGET(webview))) {
    entry->scripts.page_committed(webview);
  }
}

}  // namespace

void start_state_tracking(WindowEntry& entry) {
  GtkWidget* widget = GTK_WIDGET(entry.window);
  // The first values are taken before the handlers are connected. GTK's idea of the place stands
  // only if there is no GdkWindow yet to give the root origin.
  gtk_window_get_position(entry.window, &entry.last_x, &entry.last_y);
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
    gdk_window_get_root_origin(gdk_window, &entry.last_x, &entry.last_y);
  }
  gtk_window_get_size(entry.window, &entry.last_width, &entry.last_height);
  entry.maximized = gtk_window_is_maximized(entry.window);
  connect_for_life(widget, "configure-event", on_configure_cache);
  connect_for_life(widget, "window-state-event", on_window_state_cache);
  // on_screen is not read from the window above, so tracking has to start before the window is
  // first mapped; otherwise the flag stays false until the next map.
  connect_for_life(widget, "map-event", on_map_cache);
  connect_for_life(widget, "unmap-event", on_map_cache);
  track_state_commits(entry.window);
  connect_for_life(widget, "delete-event", on_delete);
  connect_for_life(widget, "destroy", on_destroy);
}

void connect_window_events(AppContext& /*app*/, WindowEntry& entry) {
  GtkWidget* widget = GTK_WIDGET(entry.window);
  // The structure mask asks for the configure and map events handled below, and the focus mask for
  // the two focus signals.
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON1_MOTION_MASK |
                                    GDK_BUTTON_PRESS_MASK | GDK_FOCUS_CHANGE_MASK |
                                    GDK_STRUCTURE_MASK | GDK_SCROLL_MASK | GDK_TOUCH_MASK);
  // Several of these signals also feed the cache handlers. That works only while each handler
  // returns FALSE: TRUE would keep the event from the handlers connected after it.
  connect_for_life(widget, "configure-event", on_configure_event);
  connect_for_life(widget, "map-event", on_map_event);
  connect_for_life(widget, "window-state-event", on_window_state_event);
  connect_for_life(widget, "focus-in-event", on_focus_change);
  connect_for_life(widget, "focus-out-event", on_focus_change);
  connect_for_life(widget, "notify::scale-factor", on_scale_factor);
  // The settings object is not the window's own, so the connection is tied to the widget and goes
  // away with it; a plain connect would leave on_theme with a dangling pointer.
  g_signal_connect_object(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                          G_CALLBACK(on_theme), widget, GConnectFlags(0));
  connect_window_edge_resize(entry.window);
}

void run_scripts_after_first_commit(AppContext& /*app*/, WebKitWebView* webview) {
  connect_for_life(webview, "load-changed", on_load_changed);
}

std::optional<std::pair<std::string, Json>> page_event_of(const WindowEvent& event) {
  using Kind = WindowEvent::Kind;
  // There is no default case, so a compiler that warns about unhandled enumerators can point at a
  // new Kind. Without a case, it would fall through to nullopt and have no page event.
  switch (event.kind) {
    case Kind::kMoved:
      // Places and sizes in the payloads are physical pixels, as the raising handlers computed
      // them.
      return std::pair{"shell://move", Json{{"x", event.position.x}, {"y", event.position.y}}};
    case Kind::kResized:
      return std::pair{"shell://resize",
                       Json{{"width", event.size.width}, {"height", event.size.height}}};
    case Kind::kCloseRequested:
      return std::pair{"shell://close-requested", Json()};
    case Kind::kDestroyed:
      return std::pair{"shell://destroyed", Json()};
    case Kind::kFocused:
      // One kind becomes two page events, with the flag in the name and no payload.
      return std::pair{event.focused ? "shell://focus" : "shell://blur", Json()};
    case Kind::kScaleFactorChanged:
      return std::pair{
          "shell://scale-change",
          Json{{"scaleFactor", event.scale_factor},
               {"size", {{"width", event.size.width}, {"height", event.size.height}}}}};
    case Kind::kThemeChanged:
      return std::pair{"shell://theme-changed", Json(event.dark ? "dark" : "light")};
    case Kind::kDragEnter:
      return std::pair{"shell://drag-enter",
                       Json{{"paths", event.paths},
                            {"position", {{"x", event.pointer_x}, {"y", event.pointer_y}}}}};
    // Only the pointer is sent while the drag moves; the paths go out on enter and again with the
    // drop.
    case Kind::kDragOver:
      return std::pair{"shell://drag-over",
                       Json{{"position", {{"x", event.pointer_x}, {"y", event.pointer_y}}}}};
    case Kind::kDragDrop:
      return std::pair{"shell://drag-drop",
                       Json{{"paths", event.paths},
                            {"position", {{"x", event.pointer_x}, {"y", event.pointer_y}}}}};
    case Kind::kDragLeave:
      return std::pair{"shell://drag-leave", Json()};
  }
  return std::nullopt;
}

}  // namespace bc
