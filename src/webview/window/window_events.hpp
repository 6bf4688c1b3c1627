// GTK signals of a window turned into window events, and the cached state the window
// operations read.
#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <utility>

#include "core/json.hpp"
#include "core/lifecycle.hpp"
#include "webview/window/window_table.hpp"

namespace bc {

class AppContext;

// Records the current position, size and maximized flag, and keeps them and the cached flags
// current from "configure-event" and "window-state-event". Also routes the window manager's
// close request into the close procedure and the window's destruction into the table.
void start_state_tracking(WindowEntry& entry);

// Adds the event mask and connects the handlers that raise window events, and the edge-resize
// handlers of the window itself.
void connect_window_events(AppContext& app, WindowEntry& entry);

// Runs scripts queued before the first page committed, once it has.
void run_scripts_after_first_commit(AppContext& app, WebKitWebView* webview);

// The page event ("shell://...") and payload that a window event is reported under.
std::optional<std::pair<std::string, Json>> page_event_of(const WindowEvent& event);

}  // namespace bc
