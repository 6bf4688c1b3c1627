// The web view's data directory holds the service's session cookie and site storage: other
// local users must not read them, whatever the umask and whatever an older run left behind.
// A user may keep either of them elsewhere (another disk) behind a symbolic link; what the link
// points to must then be the user's own, and is made private like the path itself.
#pragma once
#include <string>

#include "core/result.hpp"

namespace bc {

// Creates `directory` (and missing parents) with mode 0700, or takes away group and other
// access from an existing one, following a symbolic link to a directory. Error: it cannot be
// created, is no directory, belongs to another user than the effective one (the text names the
// path, its owner and the chown that mends it), or cannot be made private.
Status ensure_private_directory(const std::string& directory);

// Creates the empty file `path` with mode 0600 when it is missing, so the engine that fills it
// later never creates it under the umask; takes away group and other access from an existing
// one, following a symbolic link to a file. Error as for the directory, and when it is no
// regular file.
Status ensure_private_file(const std::string& path);

}  // namespace bc
