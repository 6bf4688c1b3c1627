// Capture in two halves, so that the window is queried without the table lock held (a query
// from a worker waits for the main thread, whose listeners take that lock) and the record is
// only locked to merge the answers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "window_state/state_window.hpp"
#include "window_state/window_record.hpp"

namespace bc {

// What a capture learned before it finished or failed. Empty fields leave the record alone.
struct CapturedState {
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> decorated;
  std::optional<bool> visible;
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
  std::optional<std::string> error;  // the failing query; fields gathered before it still apply
};

// Queries the flagged aspects. Size and position are left out while the window is maximized or
// minimized, so the record keeps the geometry it will return to; a zero size is left out too.
CapturedState query_window_state(const StateWindow& window, std::uint32_t flags);

// Writes the gathered fields into the record ("prev_x"/"prev_y" are never touched) and returns
// the capture's error, if any.
Status merge_captured_state(WindowRecord& record, const CapturedState& captured);

}  // namespace bc
