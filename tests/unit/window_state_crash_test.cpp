#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "window_state/state_file.hpp"
#include "window_state/state_format.hpp"

namespace bc {
namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A process killed at any moment of a save leaves either the old or the new file, never a
// truncated or mixed one.
TEST(WindowStateCrashSafety, KilledSavesLeaveACompleteFile) {
  char pattern[] = "/tmp/window-state-crash.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const StateFileLocation location{root + "/app", root + "/app/.window-state.json"};

  StateTable small = {{"main", WindowRecord{800, 600, 1, 2, 3, 4, false, true, true, false}}};
  StateTable large;
  for (int i = 0; i < 100; ++i) large["window-" + std::to_string(i)] = small["main"];
  const std::string versions[] = {serialize_state_table(small), serialize_state_table(large)};
  ASSERT_TRUE(write_state_file(location, versions[0]).ok());

  std::mt19937 random(20240611);
  std::uniform_int_distribution<useconds_t> delay(0, 3000);
  for (int round = 0; round < 300; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) (void)write_state_file(location, versions[i % 2]);
    }
    usleep(delay(random));  // lands the kill at a different point of a save each round
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = contents(location.path);
    ASSERT_TRUE(now == versions[0] || now == versions[1])
        << "round " << round << ": " << now.size() << " bytes";
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace bc
