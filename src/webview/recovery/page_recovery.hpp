// Keeps a web view usable when its page is not there: a failed top-frame load, a web process
// that ends, or a page that closes its own web view puts the shell's own page in its place (a
// title bar with the window controls, the cause, the address, a retry and the way back to the
// start page). An address of the service is tried again by itself until it loads; another
// site's only when the user asks.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "config/config_record.hpp"

namespace bc {

struct PageRecoveryOptions {
  std::string start_url;
  RetryPeriods retry_periods;
  // Whether an address is one of the service's pages.
  std::function<bool(const std::string& url)> is_service;
};

// Main thread, once per web view, before its first load. What it keeps lives as long as the view.
void connect_page_recovery(WebKitWebView* webview, PageRecoveryOptions options);

// Whether the view shows the shell's own page (or is loading it) rather than a page of the web.
bool shell_page_shown(WebKitWebView* webview);

}  // namespace bc
