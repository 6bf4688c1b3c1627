// What the user can do with a saved file from a notification or the download panel: open it
// with the desktop's application for it, or show it in its folder. Main thread.
#pragma once
#include <string>

namespace bc {

void open_file(const std::string& path);

// The file manager selects the file in its folder; without one, the folder opens.
void show_file_in_folder(const std::string& path);

}  // namespace bc
