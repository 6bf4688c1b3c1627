// The engine side of the message path: the "ipc" script-message handler.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

class AppContext;

// Main thread. Answers the messages of the script-message handler "ipc" on `manager` (the
// caller registers the handler name) by evaluating reply scripts in the page. `app` must outlive
// the manager.
void connect_script_messages(AppContext& app, WebKitUserContentManager* manager);

}  // namespace bc
