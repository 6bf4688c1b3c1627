// The real program under test as a user runs it: per-user directories of its own, started,
// its window waited for, and closed through the window manager with a clean exit expected.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop.hpp"

namespace bc::test {

using Env = std::map<std::string, std::string>;

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME as new, empty directories under the
// scratch directory, in a folder named after the running test. Every call makes new ones, so
// launches share a user only when they are given the same entries.
Env fresh_user_dirs();

// The program built for the test host (or `argv`), started at construction with `env` on top of
// the test's environment (see Process). Killed on destruction if it still runs.
class Program {
 public:
  explicit Program(const Env& env, const std::vector<std::string>& argv = {BC_TESTHOST_BINARY});

  // Waits for a shown window of the process and keeps it as window().
  ::testing::AssertionResult wait_for_window(Millis timeout = 20s);
  // Closes window() through the window manager, as its close button would, and waits for the
  // process to end with status 0.
  ::testing::AssertionResult close_and_expect_exit_zero(Millis timeout = 30s);

  XWindow window() const { return window_.value_or(0); }
  Process& process() { return process_; }
  pid_t pid() const { return process_.pid(); }

 private:
  Process process_;
  std::optional<XWindow> window_;
};

}  // namespace bc::test
