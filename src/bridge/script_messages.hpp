// The engine side of the message path: the "ipc" script-message handler, registered with replies
// in the bridge's own script world.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

class BridgeHost;

// Main thread. Registers the handler "ipc" with replies for the world `world_name` on `manager`
// and answers its messages: each answer is the reply to the message that made the call, so it
// reaches the document that asked or nobody. `app` must outlive the manager.
void connect_script_messages(BridgeHost& app, WebKitUserContentManager* manager,
                             const char* world_name);

}  // namespace bc
