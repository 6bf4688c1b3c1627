// How long a window may stand without its first page before the shell shows a strip of its own:
// a window whose page is slow to come (a name server that never answers) must still be movable
// and closable, while a normal start, faster than that, never shows the strip at all.
#pragma once
#include <chrono>
#include <optional>

namespace bc {

class FirstCommitWait {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDelay{2000};

  // The window went on screen at `now`; only the first time counts.
  void window_mapped(Clock::time_point now);
  // The first page has committed: no strip from now on.
  void page_committed() { committed_ = true; }

  // How long until the strip is due, zero when it is due now; nullopt while none is to come
  // (the window is not on screen yet, or the page has committed).
  std::optional<Clock::duration> left(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> mapped_;
  bool committed_ = false;
};

}  // namespace bc
