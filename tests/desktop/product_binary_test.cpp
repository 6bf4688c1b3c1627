// The real program, built for the test host name, against a local HTTPS server standing in for
// the service: start page and user agent on the wire, the frameless centred window, cookies
// kept across a restart, the exit statuses. The cases with the server need root: it listens on
// port 443 and the host names and test CA are installed system-wide by setup-test-host.sh.
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "core/gobject_ptr.hpp"
#include "desktop.hpp"
#include "local_server.hpp"

namespace bc::test {
namespace {

// Written out rather than taken from the program, so a change to the program's value shows.
constexpr std::string_view kExpectedUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36 KestrelwayApp/trendcraft KestrelwayDesktop/1.0";
constexpr const char* kHostDir = "/var/lib/brightcaster-test-host";
constexpr const char* kIdentifier = "com.kestrelway.trendcraft.desktop";

// The start page sets a lasting cookie and, once loaded, sends a beacon (a second request that
// must carry the same user agent and the cookie).
constexpr const char* kStartPage = R"(<!doctype html>
<html><head><title>Plovex test page</title></head>
<body style="margin:0;background:#204080">
<script>
  addEventListener("load", () => navigator.sendBeacon("/beacon", "loaded"));
</script>
</body></html>)";

// The start page asks for its window's state through the page API and posts what it got, and
// whether the bridge had to leave the scheme for script messages (it warns when it does).
constexpr const char* kBridgePage = R"(<!doctype html>
<html><body>
<script>
  let warned = false;
  const warn = console.warn;
  console.warn = (...args) => { warned = true; warn.apply(console, args); };
  const report = (outcome) => fetch("/bridge-result",
      {method: "POST", body: JSON.stringify({...outcome, warned})});
  addEventListener("load", () => window.__SHELL__.window.getCurrentWindow().isMaximized().then(
      (value) => report({value}), (error) => report({error: String(error)})));
</script>
</body></html>)";

// A fresh user for every test: home, configuration and data directories of its own.
std::string fresh_user_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir = scratch_dir(std::string("product/") + info->name());
  for (const char* sub : {"home", "config", "data", "cache"}) {
    EXPECT_EQ(g_mkdir_with_parents((dir + "/" + sub).c_str(), 0700), 0);
  }
  return dir;
}

std::map<std::string, std::string> user_env(const std::string& dir) {
  return {{"HOME", dir + "/home"},
          {"XDG_CONFIG_HOME", dir + "/config"},
          {"XDG_DATA_HOME", dir + "/data"},
          {"XDG_CACHE_HOME", dir + "/cache"},
          {"WAYLAND_DISPLAY", ""}};
}

// The start page sends the window to the bare host, another origin that the grants name; there
// the page calls one granted and one refused command and posts both outcomes.
constexpr const char* kToBareHostPage = R"(<!doctype html>
<script>location.replace("https://" + location.host.replace(/^www\./, "") + "/bare.html");</script>
)";
constexpr const char* kBareHostPage = R"(<!doctype html>
<html><body>
<script>
  const call = (command) => window.__SHELL_INTERNALS__.invoke(command).then(
      (value) => ({value}), (error) => ({error}));
  addEventListener("load", async () => {
    const outcome = {origin: location.origin,
                     granted: await call("plugin:window|is_maximized"),
                     refused: await call("plugin:window|maximize")};
    fetch("/bridge-result", {method: "POST", body: JSON.stringify(outcome)});
  });
</script>
</body></html>)";

class ProductBinaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prepare_test_host(); }

  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "ProductBinaryTest needs root (port 443, /etc/hosts, system trust store)";
    }
    user_dir_ = fresh_user_dir();
    env_ = user_env(user_dir_);
  }

  void serve_start_page(const char* page = kStartPage) {
    server_ = std::make_unique<LocalServer>(LocalServer::Options{
        443, std::string(kHostDir) + "/server.pem", std::string(kHostDir) + "/server.key"});
    server_->route("/", Response{200,
                                 "text/html; charset=utf-8",
                                 {{"Set-Cookie",
                                   "bc_session=first-visit; Max-Age=86400; Path=/; Secure; "
                                   "SameSite=Lax"}},
                                 page});
    server_->route("/beacon", Response{204, "text/plain", {}, ""});
    server_->route("/bridge-result", Response{204, "text/plain", {}, ""});
  }

  std::unique_ptr<Process> launch(std::map<std::string, std::string> extra_env = {}) {
    auto env = env_;
    for (auto& [name, value] : extra_env) env[name] = value;
    return std::make_unique<Process>(std::vector<std::string>{BC_TESTHOST_BINARY}, env);
  }

  bool wait_for_beacon(Millis timeout = 30s) {
    return pump_until([&] { return !server_->requests_to("/beacon").empty(); }, timeout);
  }

  // Closes the window the way a user does through the window manager.
  static void close_through_window_manager(XWindow window) {
    const auto closed = run_command({"wmctrl", "-i", "-c", std::to_string(window)});
    ASSERT_EQ(closed.status, 0) << closed.err;
  }

  std::string cookie_file() const { return user_dir_ + "/data/" + kIdentifier + "/cookies"; }

  std::string user_dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(ProductBinaryTest, OpensTheStartPageInAFramelessCentredWindowAndExitsZeroOnClose) {
  serve_start_page();
  auto program = launch();
  const auto window = wait_for_window_of_pid(program->pid());
  ASSERT_TRUE(window) << "no window; stderr: " << program->err();
  ASSERT_TRUE(wait_for_beacon()) << "the start page did not load; stderr: " << program->err();

  const auto start = server_->requests_to("/");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].method, "GET");
  EXPECT_EQ(start[0].query, "app=trendcraft");
  EXPECT_EQ(start[0].header("Host"), "www." BC_TEST_SERVICE_HOST);
  ASSERT_EQ(kExpectedUserAgent.size(), 158u);
  for (const auto& request : server_->requests()) {
    EXPECT_EQ(request.header("User-Agent"), kExpectedUserAgent) << request.path;
  }

  // First run, no saved state: 1280 x 820 centred on the 1920 x 1080 screen, and no frame.
  const Geometry centred{320, 130, 1280, 820};
  pump_until([&] { return window_geometry(*window) == centred; }, 5s);
  EXPECT_EQ(window_geometry(*window), centred);
  EXPECT_EQ(window_geometry(*window, true), window_geometry(*window));
  EXPECT_EQ(frame_extents(*window), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(wm_state(*window), 1);

  close_through_window_manager(*window);
  EXPECT_EQ(program->wait(20s), 0) << program->err();
}

TEST_F(ProductBinaryTest, KeepsCookiesAcrossARestart) {
  serve_start_page();
  {
    auto first = launch();
    const auto window = wait_for_window_of_pid(first->pid());
    ASSERT_TRUE(window) << first->err();
    ASSERT_TRUE(wait_for_beacon()) << first->err();
    // The beacon went after the page's response set the cookie.
    EXPECT_EQ(server_->requests_to("/beacon")[0].header("Cookie"), "bc_session=first-visit");
    close_through_window_manager(*window);
    ASSERT_EQ(first->wait(20s), 0) << first->err();
  }
  const std::string stored = read_file(cookie_file());
  EXPECT_NE(stored.find("bc_session\tfirst-visit"), std::string::npos) << stored;

  server_->clear_requests();
  auto second = launch();
  const auto window = wait_for_window_of_pid(second->pid());
  ASSERT_TRUE(window) << second->err();
  ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/").empty(); }, 30s));
  EXPECT_EQ(server_->requests_to("/")[0].header("Cookie"), "bc_session=first-visit");
  close_through_window_manager(*window);
  EXPECT_EQ(second->wait(20s), 0) << second->err();
}

TEST_F(ProductBinaryTest, TheStartPageQueriesItsWindowOverTheBridgeScheme) {
  serve_start_page(kBridgePage);
  auto program = launch();
  const auto window = wait_for_window_of_pid(program->pid());
  ASSERT_TRUE(window) << program->err();
  ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/bridge-result").empty(); }, 30s))
      << program->err();
  EXPECT_EQ(server_->requests_to("/bridge-result")[0].body, R"({"value":false,"warned":false})");
  close_through_window_manager(*window);
  EXPECT_EQ(program->wait(20s), 0) << program->err();
}

TEST_F(ProductBinaryTest, TheBareHostGetsGrantedAnswersAndTheRefusalText) {
  serve_start_page(kToBareHostPage);
  server_->route("/bare.html", Response{200, "text/html; charset=utf-8", {}, kBareHostPage});
  auto program = launch();
  const auto window = wait_for_window_of_pid(program->pid());
  ASSERT_TRUE(window) << program->err();
  ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/bridge-result").empty(); }, 30s))
      << program->err();
  EXPECT_EQ(server_->requests_to("/bare.html")[0].header("Host"), BC_TEST_SERVICE_HOST);
  EXPECT_EQ(
      server_->requests_to("/bridge-result")[0].body,
      R"({"origin":"https://)" BC_TEST_SERVICE_HOST
      R"(","granted":{"value":false},"refused":{"error":"Command plugin:window|maximize not allowed by ACL"}})");
  close_through_window_manager(*window);
  EXPECT_EQ(program->wait(20s), 0) << program->err();
}

// The one identifier names everything the program leaves outside itself.
TEST_F(ProductBinaryTest, TheIdentifierNamesTheBusNameAndBothDirectories) {
  serve_start_page();
  auto program = launch();
  const auto window = wait_for_window_of_pid(program->pid());
  ASSERT_TRUE(window) << program->err();
  ASSERT_TRUE(wait_for_beacon()) << program->err();

  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(bus);
  GVariant* owner = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID",
      g_variant_new("(s)", (std::string(kIdentifier) + ".SingleInstance").c_str()),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(owner, nullptr) << "nobody owns the single-instance name";
  guint32 pid = 0;
  g_variant_get(owner, "(u)", &pid);
  g_variant_unref(owner);
  EXPECT_EQ(pid, static_cast<guint32>(program->pid()));

  close_through_window_manager(*window);
  ASSERT_EQ(program->wait(20s), 0) << program->err();
  EXPECT_TRUE(g_file_test(cookie_file().c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_TRUE(g_file_test((user_dir_ + "/config/" + kIdentifier + "/.window-state.json").c_str(),
                          G_FILE_TEST_IS_REGULAR));
}

// Needs neither root nor the test host: the program ends before it loads anything.
TEST(ProductBinary, WithoutADisplayExits101AndWritesNoState) {
  const std::string user_dir = fresh_user_dir();
  auto env = user_env(user_dir);
  env["DISPLAY"] = "";
  Process program({BC_TESTHOST_BINARY}, env);
  EXPECT_EQ(program.wait(20s), 101);
  EXPECT_NE(program.err().find("Failed to initialize GTK"), std::string::npos) << program.err();
  EXPECT_EQ(program.err().find('\n'), program.err().size() - 1) << "one line expected";
  EXPECT_FALSE(g_file_test((user_dir + "/config/" + kIdentifier + "/.window-state.json").c_str(),
                           G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace bc::test
