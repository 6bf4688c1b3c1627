/*
 * Holds the geometry and the conditions for edge resizing as plain functions over numbers and
 * flags, with no GTK calls.
 */
#include "webview/window/logic/edge_band.hpp"

namespace bc {

// Each band is open outwards, so a point beyond the window still counts for the side it lies past.
// With left 0, width 800 and band 5, x 4 is west, 5 and 794 are neither, and 795 is east.
std::optional<WindowEdge> hit_edge(double left, double top, double width, double height, double px,
                                   double py, double band) {
  const double right = left + width;
  const double bottom = top + height;
  const bool west = px < left + band;
  const bool east = px >= right - band;
  const bool north = py < top + band;
  const bool south = py >= bottom - band;
  // One bit per side makes a corner the sum of two: north 4 and east 2 give 6, kNorthEast. Zero
  // (the interior) and opposite sides together match no case and end in the default.
  const int bits = (west ? 1 : 0) | (east ? 2 : 0) | (north ? 4 : 0) | (south ? 8 : 0);
  switch (bits) {
    case 1:
      return WindowEdge::kWest;
    case 2:
      return WindowEdge::kEast;
    case 4:
      return WindowEdge::kNorth;
    case 8:
      return WindowEdge::kSouth;
    case 1 | 4:
      return WindowEdge::kNorthWest;
    case 2 | 4:
      return WindowEdge::kNorthEast;
    case 1 | 8:
      return WindowEdge::kSouthWest;
    case 2 | 8:
      return WindowEdge::kSouthEast;
    default:
      return std::nullopt;
  }
}

const char* edge_cursor_name(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::kNorthWest:
      return "nw-resize";
    case WindowEdge::kNorth:
      return "n-resize";
    case WindowEdge::kNorthEast:
      return "ne-resize";
    case WindowEdge::kWest:
      return "w-resize";
    case WindowEdge::kEast:
      return "e-resize";
    case WindowEdge::kSouthWest:
      return "sw-resize";
    case WindowEdge::kSouth:
      return "s-resize";
    case WindowEdge::kSouthEast:
      return "se-resize";
  }
  return "default";
}

bool window_press_may_resize(const WindowPress& press) {
  return (!press.decorated || press.wayland) && press.resizable && !press.maximized &&
         press.button == 1;
}

}  // namespace bc
