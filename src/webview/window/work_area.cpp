/*
 * Chooses the monitor a window belongs to and fits the window's size, limits and requested place
 * to that monitor's work area, all in logical pixels.
 */
#include "webview/window/work_area.hpp"

#include <cmath>

namespace bc {

LogicalRect work_area_of(GdkMonitor* monitor) {
  // No monitor gives an empty rectangle, so callers need not check for null.
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

LogicalRect work_area_for(const WindowEntry& entry) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(entry.window));
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(entry.window));
  GdkMonitor* monitor = nullptr;
  // The requested place wins over the window's present one, because a move is only a request and
  // the window may still be on its old monitor.
  if (entry.placed_at) {
    monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(entry.placed_at->x),
                                               static_cast<int>(entry.placed_at->y));
  } else if (window) {
    monitor = gdk_display_get_monitor_at_window(display, window);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  return work_area_of(monitor);
}

void set_size_limits(GtkWindow* window, const SizeLimits& limits) {
  GdkGeometry hints{};
  int mask = 0;
  if (limits.min_width || limits.min_height) {
    // If only one side is limited, the other gets a neutral value: 0 here, G_MAXINT for the
    // maximum below.
    hints.min_width = static_cast<int>(std::lround(limits.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(limits.min_height.value_or(0)));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (limits.max_width || limits.max_height) {
    hints.max_width = static_cast<int>(std::lround(limits.max_width.value_or(G_MAXINT)));
    hints.max_height = static_cast<int>(std::lround(limits.max_height.value_or(G_MAXINT)));
    mask |= GDK_HINT_MAX_SIZE;
  }
  // With no limits at all the mask is 0, which lifts those set by an earlier call.
  gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

void resize_within(WindowEntry& entry, double width, double height, const LogicalRect& work_area) {
  // Starts from the limits the window was made with, so fitting to a small monitor does not
  // tighten them for good.
  const FittedSize fitted = fit_to_work_area(width, height, entry.size_limits, work_area);
  // The limits go first, as GTK holds a resize to the hints in force.
  set_size_limits(entry.window, fitted.limits);
  gtk_window_resize(entry.window, static_cast<int>(std::lround(fitted.width)),
                    static_cast<int>(std::lround(fitted.height)));
  // A place kept from a larger monitor moves in, so the whole window is on this one.
  if (!entry.placed_at) return;
  const LogicalPoint inside = keep_inside(*entry.placed_at, fitted.width, fitted.height, work_area);
  // A place that already fits causes no move.
  if (inside.x == entry.placed_at->x && inside.y == entry.placed_at->y) return;
  entry.placed_at = inside;
  gtk_window_move(entry.window, static_cast<int>(std::lround(inside.x)),
                  static_cast<int>(std::lround(inside.y)));
}

}  // namespace bc
