// The real program, built for the test host name, when the service's page is not there: the
// shell's own page with working window controls, and the way back to the service by itself.
// Needs root, like the other product tests (port 443, the test host names and CA). On Wayland
// the screen cannot be read nor pointer input made, so only the case that goes by what reaches
// the local service alone runs there (tests/CMakeLists.txt); the shell's page itself is read on
// Wayland in-process, by offline_page_test.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "desktop.hpp"
#include "local_server.hpp"
#include "program.hpp"

namespace bc::test {
namespace {

constexpr const char* kHostDir = "/var/lib/brightcaster-test-host";

constexpr const char* kStartPage = R"(<!doctype html>
<html><body style="margin:0;background:#204080">
<script>addEventListener("load", () => navigator.sendBeacon("/beacon", "loaded"));</script>
</body></html>)";

// Closes itself as soon as it has loaded; the engine lets a page with one history entry do that.
constexpr const char* kClosingPage = R"(<!doctype html>
<html><body style="margin:0;background:#204080">
<script>addEventListener("load", () => setTimeout(() => window.close(), 100));</script>
</body></html>)";

// The shell's page in the light colours of a desktop without a dark preference.
constexpr Pixel kShellBackground{246, 246, 247};
constexpr Pixel kStartPageBackground{0x20, 0x40, 0x80};
// First run: 1280 x 820 centred on the 1920 x 1080 screen.
const Geometry kCentred{320, 130, 1280, 820};

class OfflineProductTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prepare_test_host(); }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (port 443, /etc/hosts, system trust store)";
    env_ = fresh_user_dirs();
  }

  void serve(const char* page = kStartPage, const std::string& certificate = "",
             const std::string& key = "") {
    server_ = std::make_unique<LocalServer>(LocalServer::Options{
        443, certificate.empty() ? std::string(kHostDir) + "/server.pem" : certificate,
        key.empty() ? std::string(kHostDir) + "/server.key" : key});
    server_->route("/", Response{200, "text/html; charset=utf-8", {}, page});
    server_->route("/beacon", Response{204, "text/plain", {}, ""});
  }

  void launch() {
    program_ = std::make_unique<Process>(std::vector<std::string>{BC_TESTHOST_BINARY}, env_);
    if (on_wayland()) return;
    window_ = wait_for_window_of_pid(program_->pid());
    ASSERT_TRUE(window_) << "no window; stderr: " << program_->err();
  }

  bool wait_for_beacons(std::size_t count, Millis timeout = 30s) {
    return pump_until([&] { return server_->requests_to("/beacon").size() >= count; }, timeout);
  }

  // Waits until the window shows the shell's page, read from the screen.
  void wait_for_shell_page() {
    ASSERT_TRUE(pump_until([&] { return window_geometry(*window_) == kCentred; }, 5s));
    // Below the title bar, left of the centred text.
    ASSERT_TRUE(pump_until(
        [&] { return root_pixel(kCentred.x + 60, kCentred.y + 400) == kShellBackground; }, 20s))
        << "no shell page; stderr: " << program_->err();
  }

  Env env_;
  std::unique_ptr<LocalServer> server_;
  std::unique_ptr<Process> program_;
  std::optional<XWindow> window_;
};

TEST_F(OfflineProductTest, WithTheServiceStoppedTheShellPageMovesAndClosesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(wait_for_shell_page());

  // A drag on the title bar, away from its buttons, moves the window: from the press on, so it
  // follows the pointer's first motion too.
  const int bar_x = kCentred.x + 400;
  const int bar_y = kCentred.y + 19;
  mouse_move(bar_x, bar_y);
  pump_for(200ms);
  mouse_down(1);
  pump_for(100ms);
  mouse_move(bar_x + 5, bar_y);
  pump_for(300ms);
  for (int step = 1; step <= 10; ++step) {
    mouse_move(bar_x + 5 + step * 10, bar_y + step * 6);
    pump_for(30ms);
  }
  mouse_up(1);
  const Geometry moved{kCentred.x + 105, kCentred.y + 60, kCentred.width, kCentred.height};
  EXPECT_TRUE(pump_until([&] { return window_geometry(*window_) == moved; }, 5s))
      << *window_geometry(*window_);

  // The close button at the right end of the title bar ends the program.
  const auto at = window_geometry(*window_);
  ASSERT_TRUE(at);
  mouse_move(at->x + at->width - 21, at->y + 19);
  pump_for(200ms);
  click(1);
  EXPECT_EQ(program_->wait(20s), 0) << program_->err();
}

TEST_F(OfflineProductTest, StartingTheServiceLoadsTheStartPageByItself) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(wait_for_shell_page());
  serve();
  // Within the first waits of the back-off, with no click.
  EXPECT_TRUE(wait_for_beacons(1, 20s)) << program_->err();
  EXPECT_EQ(server_->requests_to("/").size(), 1u);
  EXPECT_TRUE(pump_until(
      [&] { return root_pixel(kCentred.x + 60, kCentred.y + 400) == kStartPageBackground; }, 5s));
  EXPECT_EQ(window_geometry(*window_), kCentred);
}

TEST_F(OfflineProductTest, AKilledWebProcessGivesTheServicesPageBackByItself) {
  serve();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(wait_for_beacons(1)) << program_->err();
  const auto web = web_processes_of(program_->pid());
  ASSERT_FALSE(web.empty());
  for (const pid_t pid : web) kill(pid, SIGKILL);
  EXPECT_TRUE(wait_for_beacons(2)) << program_->err();
  EXPECT_TRUE(program_->running());
}

TEST_F(OfflineProductTest, AnUntrustedCertificateGivesTheShellPageAndNoWayPast) {
  // A certificate for the right names from an issuer the system does not know.
  const std::string dir = scratch_dir("untrusted");
  const auto made =
      run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-subj", "/CN=www." BC_TEST_SERVICE_HOST, "-addext",
                   "subjectAltName=DNS:www." BC_TEST_SERVICE_HOST ",DNS:" BC_TEST_SERVICE_HOST,
                   "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
  ASSERT_EQ(made.status, 0) << made.err;
  serve(kStartPage, dir + "/cert.pem", dir + "/key.pem");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(wait_for_shell_page());
  // Retries meet the same certificate: the handshake is refused again, no request gets
  // through, and the shell's page stays. The keys are pressed, but the shell also retries by
  // itself within the wait, so this does not tell who retried: that each way by hand retries is
  // for the in-process test, where the shell's own retries are put off.
  for (const char* keys : {"F5", "ctrl+r"}) {
    SCOPED_TRACE(keys);
    const std::size_t refused = server_->failed_handshakes();
    ASSERT_GE(refused, 1u);
    key(keys);
    EXPECT_TRUE(pump_until([&] { return server_->failed_handshakes() > refused; }, 20s));
    ASSERT_NO_FATAL_FAILURE(wait_for_shell_page());
  }
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(program_->running());
}

TEST_F(OfflineProductTest, APageThatClosesItselfGivesTheShellPageAndIsNotReloaded) {
  serve(kClosingPage);
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(pump_until([&] { return server_->requests_to("/").size() == 1; }, 30s));
  ASSERT_NO_FATAL_FAILURE(wait_for_shell_page());
  // Past the first retry period nothing has loaded it again: it would only close again.
  pump_for(5s);
  EXPECT_EQ(server_->requests_to("/").size(), 1u);
  EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace bc::test
