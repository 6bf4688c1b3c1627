// The engine side of the `ipc` and `shell` URI schemes.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

class AppContext;

// Main thread. Registers `ipc` and `shell` on `context`, each marked secure first so that https
// pages may fetch it. A context that already has them is left alone. `app` must outlive the
// context.
void register_uri_schemes(AppContext& app, WebKitWebContext* context);

}  // namespace bc
