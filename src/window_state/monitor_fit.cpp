/*
 * Tests a saved window rectangle against one monitor, whose logical geometry is first scaled to
 * physical pixels in 64 bits.
 */
#include "window_state/monitor_fit.hpp"

#include <cmath>
#include <cstdint>

namespace bc {
namespace {

std::int64_t physical(int logical, int scale) {
  return std::llround(static_cast<double>(logical) * static_cast<double>(scale));
}

// Sums wrap in 32 bits, as the stored coordinates are 32-bit signed.
std::int32_t add_wrapping(std::int32_t a, std::uint32_t b) {
  // Adding as unsigned avoids signed overflow, which is undefined behaviour.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

}  // namespace

bool record_fits_monitor(const WindowRecord& record, const MonitorInfo& monitor) {
  const std::int64_t left = physical(monitor.x, monitor.scale);
  const std::int64_t top = physical(monitor.y, monitor.scale);
  const std::int64_t right = left + physical(monitor.width, monitor.scale);
  const std::int64_t bottom = top + physical(monitor.height, monitor.scale);
  const auto on_monitor = [&](std::int64_t px, std::int64_t py) {
    return left <= px && px < right && top <= py && py < bottom;
  };
  // With x = -100 and width = 800, x2 is 700: on a monitor spanning 0 to 1920 the left corners
  // miss, but a right one can still match.
  const std::int32_t x2 = add_wrapping(record.x, record.width);
  const std::int32_t y2 = add_wrapping(record.y, record.height);
  return on_monitor(record.x, record.y) || on_monitor(x2, record.y) || on_monitor(record.x, y2) ||
         on_monitor(x2, y2);
}

}  // namespace bc
