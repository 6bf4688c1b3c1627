// Where a centred window first opens.
#pragma once
#include <optional>

namespace bc {

struct LogicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct SizeLimits {
  std::optional<double> min_width, min_height, max_width, max_height;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

// Centres a window of the given inner size (logical pixels, clamped to its limits) on the work
// area, working in physical pixels at `scale`, and returns the logical position. A window larger
// than the work area starts left of or above it.
LogicalPoint centred_position(double width, double height, const SizeLimits& limits,
                              const LogicalRect& work_area, int scale);

}  // namespace bc
