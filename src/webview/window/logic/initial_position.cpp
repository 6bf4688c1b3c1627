/*
 * Computes the opening position by rounding every length to whole physical pixels first, then
 * halving the room left over.
 */
#include "webview/window/logic/initial_position.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bc {
namespace {

double clamp_length(double value, const std::optional<double>& low,
                    const std::optional<double>& high) {
  if (high) value = std::min(value, *high);
  // The minimum is applied last, so it wins over a smaller maximum: 500 with a maximum of 400 and
  // a minimum of 600 gives 600.
  if (low) value = std::max(value, *low);
  return value;
}

std::int32_t physical(double logical, int scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

}  // namespace

LogicalPoint centred_position(double width, double height, const SizeLimits& limits,
                              const LogicalRect& work_area, int scale) {
  const std::int32_t window_width =
      physical(clamp_length(width, limits.min_width, limits.max_width), scale);
  const std::int32_t window_height =
      physical(clamp_length(height, limits.min_height, limits.max_height), scale);
  const std::int32_t area_x = physical(work_area.x, scale);
  const std::int32_t area_y = physical(work_area.y, scale);
  const std::int32_t area_width = physical(work_area.width, scale);
  const std::int32_t area_height = physical(work_area.height, scale);
  // Integer division truncates toward zero, as the placement rule expects.
  const std::int32_t x = area_x + (area_width - window_width) / 2;
  // Negative for an oversized window: heights of 1080 and 1200 give an offset of -60.
  const std::int32_t y = area_y + (area_height - window_height) / 2;
  // Divides as double, so an odd pixel survives: 81 at scale 2 is 40.5. The scale must not be
  // zero.
  return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

}  // namespace bc
