// Lines about refused calls are rationed, and what was left out is counted, not lost silently.
#include <gtest/gtest.h>

#include "bridge/refusal_log.hpp"

namespace bc {
namespace {

using namespace std::chrono_literals;

TEST(RateLimitedLog, WritesABurstPerWindowThenCountsWhatItLeftOut) {
  RateLimitedLog log(3, 10s);
  const auto start = RateLimitedLog::Clock::time_point{} + 1h;
  std::vector<std::string> written;
  for (int i = 0; i < 1000; ++i) {
    for (auto& line : log.admit("refused " + std::to_string(i), start + i * 1ms)) {
      written.push_back(line);
    }
  }
  EXPECT_EQ(written, (std::vector<std::string>{"refused 0", "refused 1", "refused 2"}));

  // The window still runs: nothing more.
  EXPECT_TRUE(log.admit("late", start + 9999ms).empty());
  // A new window opens with the count of what the last one left out, then the line.
  EXPECT_EQ(log.admit("next", start + 10s),
            (std::vector<std::string>{"bridge: 998 more lines about refused calls were left out",
                                      "next"}));
  // Nothing was left out since, so the following window has no count.
  EXPECT_EQ(log.admit("quiet", start + 30s), (std::vector<std::string>{"quiet"}));
}

}  // namespace
}  // namespace bc
