/*
 * Rations lines by a window that opens with the first line after the last window ran out. admit
 * decides under the lock, and log_refused_call prints once it is released.
 */
#include "bridge/refusal_log.hpp"

#include <cstdio>

namespace bc {

RateLimitedLog::RateLimitedLog(std::size_t burst, Clock::duration window)
    : burst_(burst), window_(window) {}

std::vector<std::string> RateLimitedLog::admit(const std::string& line, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (!started_ || now - window_start_ >= window_) {
    started_ = true;
    window_start_ = now;
    written_ = 0;
    // The count does not use up the burst: after 25 lines against a burst of 10, the next window
    // opens with "15 more lines" and its own line.
    if (left_out_ > 0) {
      out.push_back("bridge: " + std::to_string(left_out_) +
                    " more lines about refused calls were left out");
      left_out_ = 0;
    }
  }
  if (written_ < burst_) {
    ++written_;
    out.push_back(line);
  } else {
    ++left_out_;
  }
  return out;
}

void log_refused_call(const std::string& line) {
  // Never destroyed: a worker may still be refused while the process ends.
  static auto* log = new RateLimitedLog(10, std::chrono::seconds(10));
  for (const std::string& text : log->admit(line, RateLimitedLog::Clock::now())) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace bc
