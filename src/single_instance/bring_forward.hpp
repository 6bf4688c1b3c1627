// The program's answer to a later launch: bring the main window back and give it focus.
#pragma once
#include <string>
#include <vector>

namespace bc {

class AppContext;

// Any thread. Queues, in this order, de-iconifying the window labelled "main" and focusing it
// (which does nothing for a window that is still minimized or that the page has hidden).
// Without a "main" window nothing happens. The launch's arguments and directory are not used.
void bring_main_window_forward(AppContext& app, std::vector<std::string> argv, std::string cwd);

}  // namespace bc
