// The engine side of the message path: the "ipc" script-message handler, registered with replies
// in the bridge's own script world.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace bc {

class AppContext;

// Main thread. Registers the handler "ipc" with replies for the world `world_name` on the user
// content manager of `webview`, shown in the window `label`, and answers its messages: each answer
// is the reply to the message that made the call, so it reaches the document that asked or nobody.
// Replies kept in the channel store for a document go when another document commits in the view,
// and all of the view's when it goes. Call after track_committed_page. `app` must outlive the view.
void connect_script_messages(AppContext& app, WebKitWebView* webview, const std::string& label,
                             const char* world_name);

}  // namespace bc
