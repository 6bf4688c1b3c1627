// The common road of both transports: access decision, hand-over to the plugin.
#pragma once
#include <string>

#include "bridge/invoke.hpp"

namespace bc {

class BridgeHost;

// Whether `key` is the invoke key, compared in constant time. A mismatch writes a line to
// standard error (rationed, without either key). Each transport asks this itself, as early as
// it can: before it reads or parses anything else a stranger may have sent.
bool holds_invoke_key(const BridgeHost& app, const std::string& key);

// Main thread. For a call whose key the transport has checked: asks for the grants of the
// calling page and hands the call to its plugin, or rejects it through the responder. The plugin
// answers through the responder later, from any thread.
void dispatch_invoke(BridgeHost& app, InvokeRequest request, const std::string& window_label,
                     const std::string& webview_label, Responder responder);

}  // namespace bc
