// Worker threads for bridge command bodies, so a command that waits for the main thread never
// blocks the main thread itself.
#pragma once
#include <functional>

namespace bc {

// Runs `task` on a worker thread. Tasks may block (for example on a window getter).
void run_on_worker(std::function<void()> task);

}  // namespace bc
