// The signals with which a session ends a program: SIGTERM (a logout, a shutdown, a service
// manager's stop), SIGHUP (the terminal went) and SIGINT (Ctrl+C). Each ends the program in
// order, through the main loop, as the closing of its windows would. A second one during that
// end, or an end that has not finished within kEndLimit, ends the process at once.
#pragma once
#include <chrono>

namespace bc {

class Application;

inline constexpr std::chrono::seconds kEndLimit{5};

// Main thread, once, before the loop runs.
void watch_session_signals(Application& app);

}  // namespace bc
