// Keeps a window inside the work area of the monitor it opens on (see logic/work_area_fit.hpp):
// its size and its smallest size. Main thread only.
#pragma once
#include <gtk/gtk.h>

#include "webview/window/logic/work_area_fit.hpp"
#include "webview/window/window_table.hpp"

namespace bc {

// The work area of a monitor, logical pixels.
LogicalRect work_area_of(GdkMonitor* monitor);

// The work area of the monitor the window is to be on: the one at the place last asked for
// (`WindowEntry::placed_at`), else the one it is on, else the primary monitor. Empty when the
// display has no monitor.
LogicalRect work_area_for(const WindowEntry& entry);

// The window's smallest and largest sizes, as GTK geometry hints.
void set_size_limits(GtkWindow* window, const SizeLimits& limits);

// Resizes the window to `width` x `height` (logical pixels), fitted with its configured limits
// (`WindowEntry::size_limits`) to `work_area`, whose smallest size it lowers to fit as well; a
// window placed where that size would reach past the work area is moved inside it.
void resize_within(WindowEntry& entry, double width, double height, const LogicalRect& work_area);

}  // namespace bc
