// The engine side of the message path: the "ipc" script-message handler.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

class Application;

// Main thread. Answers the messages of the script-message handler "ipc" on `manager` (the
// caller registers the handler name) by evaluating reply scripts in the page. `app` must outlive
// the manager.
void connect_script_messages(Application& app, WebKitUserContentManager* manager);

}  // namespace bc
