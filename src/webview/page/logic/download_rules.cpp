/*
 * Decides from plain numbers and times whether a download may start or go on, and words its
 * progress.
 */
#include "webview/page/logic/download_rules.hpp"

#include <glib.h>

#include "core/gobject_ptr.hpp"

namespace bc {

bool leaves_too_little_space(std::uint64_t free_bytes, std::uint64_t received,
                             std::optional<std::uint64_t> total) {
  // The comparison keeps the unsigned subtraction from wrapping when more arrived than was
  // announced.
  const std::uint64_t to_come = total && *total > received ? *total - received : 0;
  // With 300 MiB free and 100 MiB to come, 200 MiB would remain, under the 256 MiB minimum, so
  // this is true.
  return free_bytes < to_come || free_bytes - to_come < kMinFreeBytes;
}

bool DownloadSlots::try_start() {
  if (running_ >= kMaxRunningDownloads) return false;
  ++running_;
  return true;
}

void DownloadSlots::ended() {
  if (running_ > 0) --running_;
}

bool DownloadSlots::tell_refusal(Clock::time_point now) {
  // An untold refusal leaves `last_told_` alone, so a steady stream is still told every 10
  // seconds.
  if (last_told_ && now - *last_told_ < kRefusalQuietTime) return false;
  last_told_ = now;
  return true;
}

std::string download_progress_text(std::uint64_t received, std::optional<std::uint64_t> total) {
  GCharPtr done(g_format_size(received));
  if (!total || *total < received) return done.get();
  GCharPtr all(g_format_size(*total));
  return std::string(done.get()) + " of " + all.get();
}

}  // namespace bc
