// A window's size and smallest size fitted to the work area of the monitor it opens on: a
// configured minimum larger than the work area (900 x 600 on a 1920 x 1080 screen at scale 2,
// which is 960 x 540) would put the window's bottom and edge off screen.
#pragma once
#include "webview/window/logic/initial_position.hpp"

namespace bc {

struct FittedSize {
  double width = 0;  // logical pixels
  double height = 0;
  SizeLimits limits;  // the minimum lowered to the work area where it is larger
};

// The size clamped to the limits and then to the work area, and the limits with a minimum no
// larger than the work area. An empty work area (no monitor known) changes nothing.
FittedSize fit_to_work_area(double width, double height, const SizeLimits& limits,
                            const LogicalRect& work_area);

// The place for a window of that size nearest to `place` at which it lies inside the work area
// (its top-left corner when it is larger). An empty work area changes nothing.
LogicalPoint keep_inside(LogicalPoint place, double width, double height,
                         const LogicalRect& work_area);

}  // namespace bc
