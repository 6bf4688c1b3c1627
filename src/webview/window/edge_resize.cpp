/*
 * Turns GTK press, touch and motion events into edge hits, and hands a hit on as a resize drag or
 * shows it as a cursor. Events on the web view first look up the window around it, while events on
 * the window use the widget they arrive on. Both routes test the point through hit_edge and
 * translate the result with gdk_edge. Every handler returns FALSE, so a started drag does not stop
 * the event from going on. Nothing is kept between events: window state and geometry are read
 * afresh each time.
 */
#include "webview/window/edge_resize.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/window/logic/edge_band.hpp"
#include "webview/window/window_context.hpp"
#include "webview/window/window_table.hpp"

namespace bc {
namespace {

GdkWindowEdge gdk_edge(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::kNorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::kNorth:
      return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::kNorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::kWest:
      return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::kEast:
      return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::kSouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WindowEdge::kSouth:
      return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::kSouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, the
  // compiler can still warn when a new edge has no case.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

bool is_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  // Decided at run time, because a GDK built with Wayland support can also be running on an X11
  // display.
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

// Edge resizing applies to an undecorated, resizable window that is not maximized.
bool resizable_by_edges(GtkWindow* window) {
  return !gtk_window_get_decorated(window) && gtk_window_get_resizable(window) &&
         !gtk_window_is_maximized(window);
}

// Makes the root coordinates relative to the window, so hit_edge gets a rectangle that starts at
// 0, 0. For an 800 x 600 window at (100, 50) and scale 1, root (104, 300) becomes (4, 250): inside
// the 5 wide left band and clear of the top and bottom ones, so west.
std::optional<WindowEdge> edge_of_gdk_window(GdkWindow* gdk_window, double root_x, double root_y) {
  int x = 0, y = 0;
  gdk_window_get_position(gdk_window, &x, &y);
  return hit_edge(0, 0, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window),
                  root_x - x, root_y - y, 5.0 * gdk_window_get_scale_factor(gdk_window));
}

GtkWindow* toplevel_of_webview(GtkWidget* webview) {
  GtkWidget* window = gtk_widget_get_toplevel(webview);
  // GTK returns the topmost ancestor even when that is no window, as for a web view not yet placed
  // in one; the type check turns that case into null.
  return GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr;
}

gboolean on_webview_press(GtkWidget* webview, GdkEventButton* event, gpointer) {
  // GTK follows the second press of a double one with a press event of its own; one resize.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  GtkWindow* window = toplevel_of_webview(webview);
  if (!window || !resizable_by_edges(window)) return FALSE;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // A widget has no GdkWindow until it is realized.
  if (!gdk_window) return FALSE;
  if (auto edge = edge_of_gdk_window(gdk_window, event->x_root, event->y_root)) {
    gdk_window_begin_resize_drag(gdk_window, gdk_edge(*edge), 1, static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
  }
  return FALSE;
}

// Touch on either the web view's window or the window itself.
gboolean touch_resize(GtkWindow* window, GdkEvent* event) {
  double root_x = 0, root_y = 0;
  GdkDevice* device = gdk_event_get_device(event);
  // Without coordinates there is nothing to test, and the drag below needs the device that sent
  // the touch.
  if (!gdk_event_get_root_coords(event, &root_x, &root_y) || !device) return FALSE;
  if (!resizable_by_edges(window)) return FALSE;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return FALSE;
  if (auto edge = edge_of_gdk_window(gdk_window, root_x, root_y)) {
    // The button is 0 because no mouse button holds this drag.
    gdk_window_begin_resize_drag_for_device(gdk_window, gdk_edge(*edge), device, 0,
                                            static_cast<gint>(root_x), static_cast<gint>(root_y),
                                            gdk_event_get_time(event));
  }
  return FALSE;
}

gboolean on_webview_touch(GtkWidget* webview, GdkEvent* event, gpointer) {
  GtkWindow* window = toplevel_of_webview(webview);
  return window ? touch_resize(window, event) : FALSE;
}

gboolean on_window_motion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !resizable_by_edges(window)) return FALSE;
  const WindowEntry* entry = window_entry_of(widget);
  // A window without an entry in the table counts as not fullscreen.
  const bool fullscreen = entry && entry->fullscreen;
  const auto edge = edge_of_gdk_window(gdk_window, event->x_root, event->y_root);
  // Away from the edges the name is "default", which takes back the resize cursor once the pointer
  // has left the band.
  const char* name = edge && !fullscreen ? edge_cursor_name(*edge) : "default";
  // A name the cursor theme does not know gives no cursor, which falls back to the parent's.
  auto cursor = GObjectPtr<GdkCursor>::adopt(
      gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), name));
  // GDK takes its own reference to the cursor, so the one held here can go at the end of the
  // scope.
  gdk_window_set_cursor(gdk_window, cursor.get());
  return FALSE;
}

// Applies a wider rule than the web view's handler: a decorated window passes here on Wayland, but
// not there.
gboolean on_window_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  // The values follow the field order of WindowPress; reordering its bools would swap them without
  // a compile error.
  const WindowPress press{gtk_window_get_decorated(window) == TRUE, is_wayland(widget),
                          gtk_window_get_resizable(window) == TRUE,
                          gtk_window_is_maximized(window) == TRUE, event->button};
  if (!window_press_may_resize(press)) return FALSE;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const double band = 5.0 * gtk_widget_get_scale_factor(widget);
  // Tested in root coordinates, with the window's position as the rectangle's origin. At x 100,
  // width 800 and scale 1, the right band starts at 895.
  if (auto edge = hit_edge(x, y, width, height, event->x_root, event->y_root, band)) {
    gtk_window_begin_resize_drag(window, gdk_edge(*edge), 1, static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
  }
  return FALSE;
}

gboolean on_window_touch(GtkWidget* widget, GdkEvent* event, gpointer) {
  return touch_resize(GTK_WINDOW(widget), event);
}

}  // namespace

void connect_webview_edge_resize(WebKitWebView* webview) {
  GtkWidget* widget = GTK_WIDGET(webview);
  // GDK delivers only the event kinds selected for a widget, so the handlers below depend on this
  // mask.
  gtk_widget_add_events(widget, GDK_TOUCH_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
  connect_for_life(widget, "button-press-event", on_webview_press);
  connect_for_life(widget, "touch-event", on_webview_touch);
}

void connect_window_edge_resize(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  connect_for_life(widget, "motion-notify-event", on_window_motion);
  connect_for_life(widget, "button-press-event", on_window_press);
  connect_for_life(widget, "touch-event", on_window_touch);
}

}  // namespace bc
