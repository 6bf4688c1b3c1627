// Why the service's page is not there, and when to try it again: the decisions behind the shell's
// own page, free of GTK so they can be tested on their own.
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
};

// The name the page knows the cause by, e.g. "no-connection".
std::string_view cause_name(FailureCause cause);

// The cause of a failed top-frame load from the engine's error (the text of its domain quark and
// its code). nullopt for failures that leave the current page as it is: a load cancelled by a
// newer one, and loads turned down by policy (downloads, refused navigations).
std::optional<FailureCause> cause_of_load_error(std::string_view domain, int code,
                                                bool network_available);

// The address of the shell's page for a cause and the address that failed:
// "shell://localhost/offline?cause=...&url=..." with both values percent-encoded.
std::string offline_page_address(FailureCause cause, std::string_view failed_url);

// Whether an address belongs to the shell's own origin.
bool is_shell_address(std::string_view url);

// The wait before each automatic retry while the shell's page is shown: a few seconds, doubling
// up to a minute.
class RetryBackoff {
 public:
  static constexpr std::chrono::seconds kFirst{3};
  static constexpr std::chrono::seconds kLongest{60};

  // The wait before the next retry; each call doubles the one after it.
  std::chrono::seconds next();
  void reset() { next_ = kFirst; }

 private:
  std::chrono::seconds next_ = kFirst;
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
