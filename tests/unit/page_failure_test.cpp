// What the shell's page says for a failed load, the address it is shown at, and when the
// service's page is tried again.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "webview/recovery/logic/page_failure.hpp"

namespace bc {
namespace {

using std::chrono::seconds;

TEST(PageFailure, CauseOfALoadErrorByDomainAndCode) {
  struct Case {
    GQuark domain;
    int code;
    bool network;
    std::optional<FailureCause> cause;
  };
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, FailureCause::kNoConnection},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, FailureCause::kNoConnection},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, FailureCause::kHostNotFound},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true, FailureCause::kNoConnection},
      // Without a network no name resolves; the network is what is missing.
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, FailureCause::kNoConnection},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true, FailureCause::kSecureConnection},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, FailureCause::kSecureConnection},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true, FailureCause::kNoConnection},
      // A newer load, a download or a refused navigation leaves the page as it is.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, std::nullopt},
      // A load whose connection was called off (a refused certificate is reported on its own).
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, true, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true,
       std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, true, std::nullopt},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, true, std::nullopt},
      // So does an audio or video file, which the engine plays in a load of its own.
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, true, std::nullopt},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
    EXPECT_EQ(cause_of_load_error({g_quark_to_string(c.domain), c.code, false, c.network}),
              c.cause);
    // Once the new page has committed, what it shows stays, whatever the error.
    EXPECT_EQ(cause_of_load_error({g_quark_to_string(c.domain), c.code, true, c.network}),
              std::nullopt);
  }
}

TEST(PageFailure, TheShellPageAddressCarriesTheCauseTheSiteAndTheEncodedAddresses) {
  EXPECT_EQ(
      offline_page_address({FailureCause::kSecureConnection, "https://www.example.com/?app=x&y=1#z",
                            false, "https://www.example.com/?app=x"}),
      "shell://localhost/offline?cause=secure-connection&site=service&url="
      "https%3A%2F%2Fwww.example.com%2F%3Fapp%3Dx%26y%3D1%23z"
      "&home=https%3A%2F%2Fwww.example.com%2F%3Fapp%3Dx");
  EXPECT_EQ(offline_page_address({FailureCause::kPageClosed, "", true, ""}),
            "shell://localhost/offline?cause=page-closed&site=other&url=&home=");
  EXPECT_TRUE(is_shell_address("shell://localhost/offline?cause=x"));
  EXPECT_FALSE(is_shell_address("shell://localhost.example.com/"));
  EXPECT_FALSE(is_shell_address("https://localhost/"));
}

// Only the service is tried again by itself: not another site, and not a page that closed
// itself, which would close again.
TEST(PageFailure, OnlyTheServicesFailuresAreRetriedByThemselves) {
  for (const FailureCause cause :
       {FailureCause::kNoConnection, FailureCause::kHostNotFound, FailureCause::kSecureConnection,
        FailureCause::kServiceError, FailureCause::kPageStopped}) {
    SCOPED_TRACE(std::string(cause_name(cause)));
    EXPECT_TRUE(retries_by_itself(cause, false));
    EXPECT_FALSE(retries_by_itself(cause, true));
  }
  EXPECT_FALSE(retries_by_itself(FailureCause::kPageClosed, false));
  EXPECT_FALSE(retries_by_itself(FailureCause::kPageClosed, true));
}

TEST(PageFailure, RetriesWaitLongerEachTimeUpToTheLongestAndStartOverAfterASuccess) {
  using std::chrono::milliseconds;
  RetryBackoff backoff(milliseconds(3000), milliseconds(60000));
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(backoff.next().count());
  EXPECT_EQ(waits, (std::vector<long>{3000, 6000, 12000, 24000, 48000, 60000, 60000, 60000}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), milliseconds(3000));
}

TEST(PageFailure, AWebProcessIsReplacedOnceUnlessItEndsAgainSoonAfter) {
  CrashGuard guard;
  const auto start = CrashGuard::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(guard.reload_after_crash(start));
  EXPECT_FALSE(guard.reload_after_crash(start + seconds(5)));
  EXPECT_FALSE(guard.reload_after_crash(start + CrashGuard::kWindow - seconds(1)));
  // Long after the last reload, an ending is a first one again.
  EXPECT_TRUE(guard.reload_after_crash(start + CrashGuard::kWindow));
  EXPECT_FALSE(guard.reload_after_crash(start + CrashGuard::kWindow + seconds(1)));
}

}  // namespace
}  // namespace bc
