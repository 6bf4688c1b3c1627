/*
 * Fits a window to a work area in two independent steps, size and then place, treating width and
 * height separately by the same rule.
 */
#include "webview/window/logic/work_area_fit.hpp"

#include <algorithm>

namespace bc {
namespace {

// One dimension: the limits first, then the room there is.
double fit(double size, std::optional<double>& min, const std::optional<double>& max, int room) {
  if (max) size = std::min(size, *max);
  if (room > 0) {
    // Lowers the caller's minimum through the reference; otherwise the last clamp would push the
    // size back out. A size and minimum of 600 in a room of 540 both become 540.
    if (min) min = std::min(*min, static_cast<double>(room));
    size = std::min(size, static_cast<double>(room));
  }
  if (min) size = std::max(size, *min);
  return size;
}

}  // namespace

FittedSize fit_to_work_area(double width, double height, const SizeLimits& limits,
                            const LogicalRect& work_area) {
  FittedSize fitted;
  // A copy, so the limits passed in stay as they are.
  fitted.limits = limits;
  fitted.width = fit(width, fitted.limits.min_width, limits.max_width, work_area.width);
  fitted.height = fit(height, fitted.limits.min_height, limits.max_height, work_area.height);
  return fitted;
}

LogicalPoint keep_inside(LogicalPoint place, double width, double height,
                         const LogicalRect& work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return place;
  const auto along = [](double at, double length, int start, int room) {
    // The start is applied last and wins: length 600 in a room of 540 from 0 gives -60, then 0.
    return std::max(std::min(at, start + room - length), static_cast<double>(start));
  };
  return {along(place.x, width, work_area.x, work_area.width),
          along(place.y, height, work_area.y, work_area.height)};
}

}  // namespace bc
