// Which edge of a frameless window a point is on, for resizing it by its edges.
#pragma once
#include <optional>

namespace bc {

enum class WindowEdge {
  kNorthWest,
  kNorth,
  kNorthEast,
  kWest,
  kEast,
  kSouthWest,
  kSouth,
  kSouthEast
};

// The window is the rectangle (left, top, width, height); the band is `band` units wide along
// each edge. West and east together (a window narrower than two bands) is no edge.
std::optional<WindowEdge> hit_edge(double left, double top, double width, double height, double px,
                                   double py, double band);

// The cursor shown over an edge ("nw-resize", ...).
const char* edge_cursor_name(WindowEdge edge);

// What a press that reaches the window itself depends on.
struct WindowPress {
  bool decorated = false;
  bool wayland = false;
  bool resizable = true;
  bool maximized = false;
  unsigned button = 1;
};

// Whether such a press may start an edge resize: a primary-button press on a resizable window
// that is not maximized, when the window is frameless, or on Wayland whatever its decorations,
// since there the window's frame is drawn by the client and its edges are the window's own.
bool window_press_may_resize(const WindowPress& press);

}  // namespace bc
