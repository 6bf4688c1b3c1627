// Downloads of a web context: saved into the user's download directory under a safe name that
// never replaces an existing file, written under a hidden name until they are complete, shown in
// the page's download panel while they run, and reported to the user with a desktop
// notification. A page runs a bounded number at once, and a download stops before it fills the
// disk. The hidden files are the shell's own: listed in a journal in the data directory while
// they exist, removed at every orderly end, and what an abrupt end left is removed at the next
// start. Main thread.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace bc {

// Takes over every download the context starts; `identifier` names the data directory that holds
// the journal. Connecting a context twice has no effect.
void connect_downloads(WebKitWebContext* context, const std::string& identifier);

// Removes the hidden files that the journal of `identifier` lists (left by a run that could not
// end in order), and nothing else. Only for the one instance of the session, before its first
// download: another instance's downloads are in the same journal.
void remove_download_leftovers_of(const std::string& identifier);

// Stops every download still running and removes its files. Later downloads are refused. For
// the end of the program.
void stop_all_downloads();

}  // namespace bc
