/*
 * Counts down from the first mapping to the strip's due time, until a commit ends the wait.
 */
#include "webview/page/logic/first_commit_wait.hpp"

#include <algorithm>

namespace bc {

void FirstCommitWait::window_mapped(Clock::time_point now) {
  if (!mapped_) mapped_ = now;
}

std::optional<FirstCommitWait::Clock::duration> FirstCommitWait::left(Clock::time_point now) const {
  if (committed_ || !mapped_) return std::nullopt;
  // Mapped at 5 s and asked at 6.5 s, 500 ms are left; at 8 s, zero.
  return std::max(Clock::duration::zero(), *mapped_ + kDelay - now);
}

}  // namespace bc
