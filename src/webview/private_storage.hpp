// The web view's data directory holds the service's session cookie and site storage: other
// local users must not read them, whatever the umask and whatever an older run left behind.
#pragma once
#include <string>

#include "core/result.hpp"

namespace bc {

// Creates `directory` (and missing parents) with mode 0700, or takes away group and other
// access from an existing one. Error: it cannot be created, is not a directory, or cannot be
// made private.
Status ensure_private_directory(const std::string& directory);

// Creates the empty file `path` with mode 0600 when it is missing, so the engine that fills it
// later never creates it under the umask; takes away group and other access from an existing
// one. A symbolic link is not followed. Error: it cannot be created or made private.
Status ensure_private_file(const std::string& path);

}  // namespace bc
