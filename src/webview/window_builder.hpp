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
Result<std::unique_ptr<WindowEntry>> build_window(AppContext& app, const WindowSettings& settings);

}  // namespace bc
