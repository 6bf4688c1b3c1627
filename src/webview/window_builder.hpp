// The entry point of the web view host: turns a window's settings into a GtkWindow holding one
// WebKitWebView that loads its page.
#pragma once
#include <memory>
#include <string>

#include "config/window_settings.hpp"
#include "core/result.hpp"
#include "webview/window/window_table.hpp"

namespace bc {

class AppContext;

// Builds the window, its web context and its web view in one pass on the main thread and
// starts loading the page. Error: the data directory cannot be created, or the page URL is
// not usable.
// The window is built unshown: see show_when_restored.
Result<std::unique_ptr<WindowEntry>> build_window(AppContext& app, const WindowSettings& settings);

// Queues the first showing of a window that is to be visible, behind whatever was queued for it
// so far (a restored size, place and state): the window manager then places it once, where it
// belongs, instead of at the start place with a jump to the restored one afterwards, which it
// could also carry out after a move the user had already made.
void show_when_restored(AppContext& app, const std::string& label, bool visible);

}  // namespace bc
