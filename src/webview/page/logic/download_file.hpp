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

// How a file is moved into its place; each gives 0 or an errno value. The system's own calls in
// the program; tests give ones that refuse, as some file systems do.
struct FileMoves {
  // Moves `from` to `to` unless `to` exists, which gives EEXIST.
  int (*move_without_replacing)(const char* from, const char* to);
  // Moves `from` to `to`, replacing what is there.
  int (*move)(const char* from, const char* to);
};
extern const FileMoves kSystemFileMoves;

// Where a complete download is once it has been given a name.
struct PublishedDownload {
  std::string path;
  // Empty when it got its own name or a numbered one; otherwise why it did not, and `path` is a
  // visible name of its own ("name (Xa8b2Q).ext") or, when even that failed, the hidden one.
  std::string problem;
};

// Gives the complete file at `hidden_path` the first free name of the sequence for `safe_name`
// in `directory` ("name.ext", "name (1).ext", ...), never replacing a file that is there, even
// one that appears meanwhile. A complete file is never lost: when no name of the sequence can be
// had it keeps a visible name made for it alone, and when that fails too, its hidden one.
PublishedDownload publish_download(const std::string& hidden_path, const std::string& directory,
                                   const std::string& safe_name,
                                   const FileMoves& moves = kSystemFileMoves);

}  // namespace bc
