// Which edge of a frameless window a point is on, for resizing it by its edges.
#pragma once
#include <optional>

namespace bc {

enum class WindowEdge { kNorthWest, kNorth, kNorthEast, kWest, kEast, kSouthWest, kSouth, kSouthEast };

// The window is the rectangle (left, top, width, height); the band is `band` units wide along
// each edge. West and east together (a window narrower than two bands) is no edge.
std::optional<WindowEdge> hit_edge(double left, double top, double width, double height,
                                   double px, double py, double band);

// The cursor shown over an edge ("nw-resize", ...).
const char* edge_cursor_name(WindowEdge edge);

}  // namespace bc
