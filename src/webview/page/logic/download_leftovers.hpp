// The hidden files of the downloads in progress, listed in a small file of the shell's own (the
// journal) while they exist, so that what an abrupt end leaves behind is found at the next start:
// only what the shell itself reserved, never another program's file. Free of GTK.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

// The engine writes a download to its destination with this suffix until it is complete.
inline constexpr std::string_view kEngineDownloadSuffix = ".wkdownload";

// Whether the last part of `path` has the form reserve_hidden_file gives (".download-" and six
// letters or digits).
bool is_reserved_download_name(std::string_view path);

// The journal's text: one absolute path a line.
std::string download_journal_text(const std::set<std::string>& paths);

// What to remove for a journal's text: each absolute path of the reserved form, then the same
// with the engine's suffix. Lines of any other form are passed over.
std::vector<std::string> leftover_files(std::string_view journal_text);

// Writes the journal at `journal_path` in one step (its directory is created when missing), or
// removes it when nothing is in progress. Errors are dropped: a journal that cannot be written
// only leaves the next start less to clean.
void write_download_journal(const std::string& journal_path, const std::set<std::string>& paths);

// Removes the regular files that the journal at `journal_path` names (a link or directory that
// took such a name is left alone), then the journal.
void remove_download_leftovers(const std::string& journal_path);

}  // namespace bc
