/*
 * Turns an engine load error into a cause and that cause into the address of the shell's offline
 * page. These functions keep no state, while RetryBackoff and CrashGuard each carry one value
 * between calls, so a single object has to serve a whole run of retries or crashes. Callers act on
 * the results: no page is loaded and no timer started here.
 */
#include "webview/page_failure.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

// Error codes of the engine's own domains, as its public headers number them.
constexpr int kNetworkErrorCancelled = 302;

}  // namespace

std::string_view cause_name(FailureCause cause) {
  switch (cause) {
    case FailureCause::kNoConnection:
      return "no-connection";
    case FailureCause::kHostNotFound:
      return "host-not-found";
    case FailureCause::kSecureConnection:
      return "secure-connection";
    case FailureCause::kServiceError:
      return "service-error";
    case FailureCause::kPageStopped:
      return "page-stopped";
  }
  return "no-connection";
}

std::optional<FailureCause> cause_of_load_error(std::string_view domain, int code,
                                                bool network_available) {
  if (domain == "WebKitPolicyError") return std::nullopt;
  if (domain == "WebKitNetworkError" && code == kNetworkErrorCancelled) return std::nullopt;
  if (domain == "g-tls-error-quark") return FailureCause::kSecureConnection;
  // Tested after the certificate error, which keeps its own cause even offline, and before the
  // resolver and HTTP errors, which a missing network would explain.
  if (!network_available) return FailureCause::kNoConnection;
  if (domain == "g-resolver-error-quark") {
    return code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? FailureCause::kNoConnection
                                                      : FailureCause::kHostNotFound;
  }
  // The connection was made but what came back was no usable answer.
  if (domain == "soup-session-error-quark") return FailureCause::kServiceError;
  return FailureCause::kNoConnection;
}

std::string offline_page_address(FailureCause cause, std::string_view failed_url) {
  // A null list of allowed characters escapes & and = as well, so a query in the failed address
  // cannot end the url value early.
  GCharPtr url(g_uri_escape_string(std::string(failed_url).c_str(), nullptr, FALSE));
  return "shell://localhost/offline?cause=" + std::string(cause_name(cause)) + "&url=" + url.get();
}

bool is_shell_address(std::string_view url) {
  return url.rfind("shell://localhost/", 0) == 0 || url == "shell://localhost";
}

std::chrono::seconds RetryBackoff::next() {
  const auto wait = next_;
  // Successive calls return 3, 6, 12, 24, 48, 60 and then 60 seconds.
  next_ = std::min(next_ * 2, kLongest);
  return wait;
}

bool CrashGuard::reload_after_crash(Clock::time_point now) {
  if (last_reload_ && now - *last_reload_ < kWindow) return false;
  last_reload_ = now;
  return true;
}

}  // namespace bc
