// Downloads of a web context: saved into the user's download directory under a safe name that
// never replaces an existing file, written under a hidden name until they are complete, and
// reported to the user with a desktop notification.
#pragma once
#include <webkit2/webkit2.h>

namespace bc {

// Takes over every download the context starts. Connecting a context twice has no effect.
void connect_downloads(WebKitWebContext* context);

}  // namespace bc
