/*
 * Decides what a failed load means and what the shell's page is told. A LoadError becomes a cause,
 * or nullopt when the current page should stay; the cause then feeds both offline_page_address and
 * retries_by_itself. RetryBackoff and CrashGuard hold the state between calls, so each needs one
 * object for the whole run it measures.
 */
#include "webview/recovery/logic/page_failure.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

// Error codes of the engine's own domains, as its public headers number them.
constexpr int kNetworkErrorCancelled = 302;
constexpr int kPluginErrorWillHandleLoad = 204;

std::string escaped(const std::string& text) {
  // Reserved characters are escaped too: a?b=1&c=2 becomes a%3Fb%3D1%26c%3D2, so an address cannot
  // spill into the parameter after it.
  GCharPtr value(g_uri_escape_string(text.c_str(), nullptr, FALSE));
  return value.get();
}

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
    case FailureCause::kPageClosed:
      return "page-closed";
  }
  // Reached for a value outside the enumerators, so the page still gets a name it knows.
  return "no-connection";
}

std::optional<FailureCause> cause_of_load_error(const LoadError& error) {
  // What is shown then is the new page, however incomplete: it stays.
  if (error.committed) return std::nullopt;
  const std::string_view domain = error.domain;
  if (domain == "WebKitPolicyError" || domain == "WebKitDownloadError") return std::nullopt;
  if (domain == "WebKitNetworkError" && error.code == kNetworkErrorCancelled) return std::nullopt;
  if (domain == "g-io-error-quark" && error.code == G_IO_ERROR_CANCELLED) return std::nullopt;
  // The engine plays the audio or video file in a load of its own.
  if (domain == "WebKitPluginError" && error.code == kPluginErrorWillHandleLoad) {
    return std::nullopt;
  }
  if (domain == "g-tls-error-quark") return FailureCause::kSecureConnection;
  // From here on a missing network outranks the error's domain: a host that was not found while
  // offline is reported as no connection.
  if (!error.network_available) return FailureCause::kNoConnection;
  if (domain == "g-resolver-error-quark") {
    return error.code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? FailureCause::kNoConnection
                                                            : FailureCause::kHostNotFound;
  }
  // The connection was made but what came back was no usable answer.
  if (domain == "soup-session-error-quark") return FailureCause::kServiceError;
  // Unrecognised domains end here, as do the engine's network errors other than a cancelled load.
  return FailureCause::kNoConnection;
}

std::string offline_page_address(const ShellPageQuery& query) {
  return "shell://localhost/offline?cause=" + std::string(cause_name(query.cause)) +
         "&site=" + (query.other_site ? "other" : "service") + "&url=" + escaped(query.failed_url) +
         "&home=" + escaped(query.start_url);
}

bool is_shell_address(std::string_view url) {
  return url.rfind("shell://localhost/", 0) == 0 || url == "shell://localhost";
}

bool retries_by_itself(FailureCause cause, bool other_site) {
  return !other_site && cause != FailureCause::kPageClosed;
}

RetryBackoff::Duration RetryBackoff::next() {
  const auto wait = next_;
  // With a first wait of 5 s and a longest of 30 s the calls return 5, 10, 20, 30, 30. The cap
  // applies to later waits, not to the first.
  next_ = std::min(next_ * 2, longest_);
  return wait;
}

bool CrashGuard::reload_after_crash(Clock::time_point now) {
  // A refused crash does not move the mark: after a reload at 0 s, a crash at 10 s is refused and
  // one at 20 s reloads again.
  if (last_reload_ && now - *last_reload_ < kWindow) return false;
  last_reload_ = now;
  return true;
}

}  // namespace bc
