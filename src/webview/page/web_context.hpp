// One WebKitWebContext per data directory, shared by the web views that use that directory.
#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <set>
#include <string>

#include "config/window_settings.hpp"
#include "core/gobject_ptr.hpp"
#include "core/result.hpp"

namespace bc {

struct WebContextRecord {
  std::optional<std::string> directory;  // none: the engine's own default storage
  GObjectPtr<WebKitWebContext> context;
  bool automation_allowed = false;
  std::set<std::string> registered_schemes;
};

// The record for the window's data directory ($XDG_DATA_HOME or ~/.local/share, joined with the
// identifier), creating the directory and the context on first use. Cookies persist in the text
// file "cookies" there. The directory is kept 0700 and the cookie file 0600: they hold the
// user's session. Error: the directory or the file cannot be created or made private.
Result<WebContextRecord*> web_context_for(const std::string& identifier,
                                          const WindowSettings& settings);

// Lets an automation session drive `webview`.
void connect_automation(WebContextRecord& record, WebKitWebView* webview);

}  // namespace bc
