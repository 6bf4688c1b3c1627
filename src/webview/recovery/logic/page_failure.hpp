// Why the page is not there, and when to try it again: the decisions behind the shell's own
// page, free of GTK so they can be tested on their own.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace bc {

enum class FailureCause {
  kNoConnection,
  kHostNotFound,
  kSecureConnection,
  kServiceError,
  kPageStopped,
  kPageClosed,
};

// The name the page knows the cause by, e.g. "no-connection".
std::string_view cause_name(FailureCause cause);

// A top-frame load that the engine reports as failed.
struct LoadError {
  std::string_view domain;  // the text of the error's domain quark
  int code = 0;
  bool committed = false;  // the failure came after the new page had committed
  bool network_available = true;
};

// The cause of a failed top-frame load; nullopt for what leaves the page as it is: a load
// cancelled by a newer one, loads turned down by policy (downloads, refused navigations), a
// media file the engine plays itself, and a failure after the new page had committed.
std::optional<FailureCause> cause_of_load_error(const LoadError& error);

// What the shell's page is told: why, which address failed, whether that address is one of the
// service's, and the start page it offers to go back to.
struct ShellPageQuery {
  FailureCause cause = FailureCause::kNoConnection;
  std::string failed_url;
  bool other_site = false;
  std::string start_url;
};

// "shell://localhost/offline?cause=...&site=service|other&url=...&home=..." with the addresses
// percent-encoded.
std::string offline_page_address(const ShellPageQuery& query);

// Whether an address belongs to the shell's own origin.
bool is_shell_address(std::string_view url);

// Whether the shell tries the address again by itself: only the service's own pages, and not
// one that closed itself (it would close again).
bool retries_by_itself(FailureCause cause, bool other_site);

// The wait before each automatic retry while the shell's page is shown: a few seconds, doubling
// up to a minute.
class RetryBackoff {
 public:
  using Duration = std::chrono::milliseconds;
  RetryBackoff(Duration first, Duration longest) : first_(first), longest_(longest) {}

  // The wait before the next retry; each call doubles the one after it.
  Duration next();
  void reset() { next_ = first_; }

 private:
  Duration first_;
  Duration longest_;
  Duration next_ = first_;
};

// A web process that ends is replaced at once, once: only when it ends again this soon after
// that reload is the shell's page shown.
class CrashGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{20};

  // Whether the page is to be reloaded (true) or the shell's page shown (false) after the web
  // process ended at `now`.
  bool reload_after_crash(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_reload_;
};

}  // namespace bc
