#include "program.hpp"

#include <glib.h>

#include <stdexcept>

namespace bc::test {

Env fresh_user_dirs() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string root =
      scratch_dir(std::string("users/") + (info ? info->name() : "outside")) + "/XXXXXX";
  if (!g_mkdtemp(root.data())) throw std::runtime_error("cannot create " + root);
  Env env;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    env[name] = root + "/" + name;
    if (g_mkdir_with_parents(env[name].c_str(), 0700) != 0) {
      throw std::runtime_error("cannot create " + env[name]);
    }
  }
  return env;
}

Program::Program(const Env& env, const std::vector<std::string>& argv) : process_(argv, env) {}

::testing::AssertionResult Program::wait_for_window(Millis timeout) {
  window_ = wait_for_window_of_pid(process_.pid(), timeout);
  if (window_) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no window within " << timeout.count() << " ms; "
         << (process_.running() ? "still running" : "ended") << "; stderr: " << process_.err();
}

::testing::AssertionResult Program::close_and_expect_exit_zero(Millis timeout) {
  if (!window_) return ::testing::AssertionFailure() << "no window to close";
  const auto closed = run_command({"wmctrl", "-i", "-c", std::to_string(*window_)});
  if (closed.status != 0) {
    return ::testing::AssertionFailure() << "wmctrl -c failed: " << closed.err;
  }
  const auto status = process_.wait(timeout);
  if (status == 0) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  if (status) {
    failure << "exit status " << *status;
  } else {
    failure << "still running after " << timeout.count() << " ms (killed)";
  }
  return failure << "; stderr: " << process_.err();
}

}  // namespace bc::test
