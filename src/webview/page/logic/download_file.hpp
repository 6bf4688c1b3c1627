// The files behind one download: a hidden name reserved in the download directory while it is
// written, and the final name it gets when it is complete. Free of GTK.
#pragma once
#include <string>

#include "core/result.hpp"

namespace bc {

// The user's download directory: `configured` (the XDG download directory) when there is one,
// else "Downloads" in the home directory; created when missing. Error: it cannot be created.
Result<std::string> ensure_download_directory(const char* configured, const std::string& home);

// Creates an empty hidden file in `directory` under a name no one else holds; its path.
Result<std::string> reserve_hidden_file(const std::string& directory);

// Gives the complete file at `hidden_path` the first free name of the sequence for `safe_name`
// in `directory` ("name.ext", "name (1).ext", ...), never replacing a file that is there, even
// one that appears meanwhile. The final path.
Result<std::string> publish_download(const std::string& hidden_path, const std::string& directory,
                                     const std::string& safe_name);

}  // namespace bc
