// The permission questions of the service's pages, and their notifications. A request to show
// notifications or to know the user's location from one of the service's own origins (the start
// page's, and the sites the grant table names), judged by the page the view has committed, asks
// the user once with a dialog attached to the window; the answer is kept per origin and kind,
// handed to every new page process and told to a page that asks what it would be. Requests of
// other sites and of other kinds are refused without asking. What a page shows goes to the
// desktop's notification service, and a click on it brings the window forward. Main thread only.
#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace bc {

class AppContext;

// Once per web context: the answers kept in `data_directory` (none kept without one) are
// loaded now and given to each page process as it starts. Connecting a context twice has no
// effect.
void connect_notification_answers(WebKitWebContext* context,
                                  const std::optional<std::string>& data_directory);

// Once per web view, after its context was connected: its permission requests and questions,
// and the notifications its pages show.
void connect_page_notifications(AppContext& app, WebKitWebView* webview);

}  // namespace bc
