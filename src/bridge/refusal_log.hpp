// Lines on standard error about bridge calls that were refused or malformed. Any page or frame
// can send such calls as fast as it likes, so the lines are rationed: a burst per time window,
// then one line saying how many were left out.
#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace bc {

class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimitedLog(std::size_t burst, Clock::duration window);

  // The lines to write for `line` at `now`: the line itself while the current window has room,
  // nothing once it is spent; the first line of a later window is preceded by a count of the
  // lines left out. Safe from any thread.
  std::vector<std::string> admit(const std::string& line, Clock::time_point now);

 private:
  const std::size_t burst_;
  const Clock::duration window_;
  std::mutex mutex_;
  Clock::time_point window_start_{};
  bool started_ = false;
  std::size_t written_ = 0;
  std::size_t left_out_ = 0;
};

// Writes `line` (a fixed text: never anything a page sent, never the invoke key) to standard
// error through the process's one ration of 10 lines per 10 seconds.
void log_refused_call(const std::string& line);

}  // namespace bc
