// Whether a saved window rectangle still lands on a monitor (one may have been unplugged).
#pragma once
#include "webview/window/window_handle.hpp"
#include "window_state/window_record.hpp"

namespace bc {

// True when one of the four corners of the record's rectangle at ("x", "y") lies on the
// monitor's full geometry, scaled to physical pixels. Right and bottom edges are exclusive:
// they belong to the neighbouring monitor.
bool record_fits_monitor(const WindowRecord& record, const MonitorInfo& monitor);

}  // namespace bc
