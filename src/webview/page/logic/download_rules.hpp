// The bounds a page's downloads run within: how many at once, how much free space they must
// leave, how often a refusal is told, and how progress reads. Free of GTK.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace bc {

// Downloads one page may run at once; one more is refused.
inline constexpr unsigned kMaxRunningDownloads = 3;
// A download stops when it would leave less than this free on the download directory's file
// system.
inline constexpr std::uint64_t kMinFreeBytes = 256ull * 1024 * 1024;
// Refusals this close after the one told are not told again.
inline constexpr std::chrono::seconds kRefusalQuietTime{10};

// Whether a download must stop: `free_bytes` free now, and still to come what the announced
// total has beyond what was received (nothing when there is no total).
bool leaves_too_little_space(std::uint64_t free_bytes, std::uint64_t received,
                             std::optional<std::uint64_t> total);

// The running downloads of one page.
class DownloadSlots {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes a slot when one is free.
  bool try_start();
  // Gives back a slot taken by try_start.
  void ended();
  // Whether a refusal at `now` is to be told: the first is, and the next once the quiet time
  // after the last one told has passed.
  bool tell_refusal(Clock::time_point now);

  unsigned running() const { return running_; }

 private:
  unsigned running_ = 0;
  std::optional<Clock::time_point> last_told_;
};

// "1.5 MB of 4.2 MB", or "1.5 MB" when the total is not known or has been passed (a coded body
// is counted as it is decoded).
std::string download_progress_text(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace bc
