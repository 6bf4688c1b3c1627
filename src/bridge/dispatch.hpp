// The common road of both transports: access decision, hand-over to the plugin.
#pragma once
#include <string>

#include "bridge/invoke.hpp"

namespace bc {

class BridgeHost;

// Main thread. For a call the admission took (bridge/admission.hpp): asks for the grants of the
// calling page and hands the call to its plugin, or rejects it through the responder. The plugin
// answers through the responder later, from any thread.
void dispatch_invoke(BridgeHost& app, InvokeRequest request, const std::string& window_label,
                     const std::string& webview_label, Responder responder);

}  // namespace bc
