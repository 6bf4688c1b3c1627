// The real program, built for the test host name, against a local HTTPS server standing in for
// the service: start page and user agent on the wire, the frameless centred window, cookies
// kept across a restart, the exit statuses. The cases with the server need root: it listens on
// port 443 and the host names and test CA are installed system-wide by setup-test-host.sh.
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/gobject_ptr.hpp"
#include "desktop.hpp"
#include "local_server.hpp"
#include "program.hpp"
#include "trickle_server.hpp"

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

Env user_env() {
  Env env = fresh_user_dirs();
  env["WAYLAND_DISPLAY"] = "";
  return env;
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
    env_ = user_env();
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

  // Starts the program and waits for its window.
  std::unique_ptr<Program> launch() {
    auto program = std::make_unique<Program>(env_);
    EXPECT_TRUE(program->wait_for_window());
    return program;
  }

  bool wait_for_beacon(Millis timeout = 30s) {
    return pump_until([&] { return !server_->requests_to("/beacon").empty(); }, timeout);
  }

  std::string cookie_file() const {
    return env_.at("XDG_DATA_HOME") + "/" + kIdentifier + "/cookies";
  }
  std::string state_file() const {
    return env_.at("XDG_CONFIG_HOME") + "/" + kIdentifier + "/.window-state.json";
  }

  Env env_;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(ProductBinaryTest, OpensTheStartPageInAFramelessCentredWindowAndExitsZeroOnClose) {
  serve_start_page();
  auto program = launch();
  ASSERT_TRUE(program->window());
  ASSERT_TRUE(wait_for_beacon()) << "the start page did not load; stderr: "
                                 << program->process().err();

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
  pump_until([&] { return window_geometry(program->window()) == centred; }, 5s);
  EXPECT_EQ(window_geometry(program->window()), centred);
  EXPECT_EQ(window_geometry(program->window(), true), window_geometry(program->window()));
  EXPECT_EQ(frame_extents(program->window()), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(wm_state(program->window()), 1);

  ASSERT_TRUE(program->close_and_expect_exit_zero(20s));
}

TEST_F(ProductBinaryTest, KeepsCookiesAcrossARestart) {
  serve_start_page();
  {
    auto first = launch();
    ASSERT_TRUE(first->window());
    ASSERT_TRUE(wait_for_beacon()) << first->process().err();
    // The beacon went after the page's response set the cookie.
    EXPECT_EQ(server_->requests_to("/beacon")[0].header("Cookie"), "bc_session=first-visit");
    ASSERT_TRUE(first->close_and_expect_exit_zero(20s));
  }
  const std::string stored = read_file(cookie_file());
  EXPECT_NE(stored.find("bc_session\tfirst-visit"), std::string::npos) << stored;

  server_->clear_requests();
  auto second = launch();
  ASSERT_TRUE(second->window());
  ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/").empty(); }, 30s));
  EXPECT_EQ(server_->requests_to("/")[0].header("Cookie"), "bc_session=first-visit");
  ASSERT_TRUE(second->close_and_expect_exit_zero(20s));
}

TEST_F(ProductBinaryTest, TheStartPageQueriesItsWindowOverTheBridgeScheme) {
  serve_start_page(kBridgePage);
  auto program = launch();
  ASSERT_TRUE(program->window());
  ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/bridge-result").empty(); }, 30s))
      << program->process().err();
  EXPECT_EQ(server_->requests_to("/bridge-result")[0].body, R"({"value":false,"warned":false})");
  ASSERT_TRUE(program->close_and_expect_exit_zero(20s));
}

TEST_F(ProductBinaryTest, TheBareHostGetsGrantedAnswersAndTheRefusalText) {
  serve_start_page(kToBareHostPage);
  server_->route("/bare.html", Response{200, "text/html; charset=utf-8", {}, kBareHostPage});
  auto program = launch();
  ASSERT_TRUE(program->window());
  ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/bridge-result").empty(); }, 30s))
      << program->process().err();
  EXPECT_EQ(server_->requests_to("/bare.html")[0].header("Host"), BC_TEST_SERVICE_HOST);
  EXPECT_EQ(
      server_->requests_to("/bridge-result")[0].body,
      R"({"origin":"https://)" BC_TEST_SERVICE_HOST
      R"(","granted":{"value":false},"refused":{"error":"Command plugin:window|maximize not allowed by ACL"}})");
  ASSERT_TRUE(program->close_and_expect_exit_zero(20s));
}

// The one identifier names everything the program leaves outside itself.
TEST_F(ProductBinaryTest, TheIdentifierNamesTheBusNameAndBothDirectories) {
  serve_start_page();
  auto program = launch();
  ASSERT_TRUE(program->window());
  ASSERT_TRUE(wait_for_beacon()) << program->process().err();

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

  ASSERT_TRUE(program->close_and_expect_exit_zero(20s));
  EXPECT_TRUE(g_file_test(cookie_file().c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_TRUE(g_file_test(state_file().c_str(), G_FILE_TEST_IS_REGULAR));
}

// A data directory or a cookie file kept elsewhere (another disk) behind a link of the user's
// own: the program starts, and the cookies of one run are there in the next, through the link.
TEST_F(ProductBinaryTest, KeepsCookiesThroughALinkedDataDirectoryOrCookieFile) {
  struct Case {
    std::string name;
    bool link_directory;
  };
  serve_start_page();
  for (const Case& c : {Case{"linked directory", true}, Case{"linked cookie file", false}}) {
    SCOPED_TRACE(c.name);
    env_ = user_env();
    // Another disk, here a directory beside the user's.
    const std::string disk = env_.at("HOME") + "/disk";
    ASSERT_EQ(g_mkdir_with_parents(disk.c_str(), 0700), 0);
    const std::string directory = env_.at("XDG_DATA_HOME") + "/" + kIdentifier;
    std::string stored_at;
    if (c.link_directory) {
      const std::string target = disk + "/app-data";
      ASSERT_EQ(g_mkdir(target.c_str(), 0755), 0);
      ASSERT_EQ(symlink(target.c_str(), directory.c_str()), 0);
      stored_at = target + "/cookies";
    } else {
      ASSERT_EQ(g_mkdir(directory.c_str(), 0700), 0);
      stored_at = disk + "/cookies.txt";
      ASSERT_TRUE(g_file_set_contents(stored_at.c_str(), "", 0, nullptr));
      ASSERT_EQ(g_chmod(stored_at.c_str(), 0644), 0);
      ASSERT_EQ(symlink(stored_at.c_str(), cookie_file().c_str()), 0);
    }
    const std::string linked = c.link_directory ? directory : cookie_file();

    server_->clear_requests();
    {
      auto first = launch();
      ASSERT_TRUE(first->window()) << first->process().err();
      ASSERT_TRUE(wait_for_beacon()) << first->process().err();
      ASSERT_TRUE(first->close_and_expect_exit_zero(20s));
    }
    // Still a link, to what is now the user's alone, holding the cookie.
    EXPECT_TRUE(g_file_test(linked.c_str(), G_FILE_TEST_IS_SYMLINK));
    GStatBuf info{};
    ASSERT_EQ(g_stat(stored_at.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (c.link_directory) {
      ASSERT_EQ(g_stat(directory.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    const std::string stored = read_file(stored_at);
    EXPECT_NE(stored.find("bc_session\tfirst-visit"), std::string::npos) << stored;

    server_->clear_requests();
    auto second = launch();
    ASSERT_TRUE(second->window()) << second->process().err();
    ASSERT_TRUE(pump_until([&] { return !server_->requests_to("/").empty(); }, 30s));
    EXPECT_EQ(server_->requests_to("/")[0].header("Cookie"), "bc_session=first-visit");
    ASSERT_TRUE(second->close_and_expect_exit_zero(20s));
    EXPECT_TRUE(g_file_test(linked.c_str(), G_FILE_TEST_IS_SYMLINK));
  }
}

// A data directory left to root by a run under sudo (here: given to another user) is neither
// used nor changed; the one line says whose it is and how to give it back.
TEST_F(ProductBinaryTest, ADataDirectoryOfAnotherUserStopsTheStartWithTheMend) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string directory = env_.at("XDG_DATA_HOME") + "/" + kIdentifier;
  ASSERT_EQ(g_mkdir(directory.c_str(), 0755), 0);
  ASSERT_TRUE(g_file_set_contents(cookie_file().c_str(), "kept", -1, nullptr));
  ASSERT_EQ(chown(directory.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  Program program(env_);
  EXPECT_EQ(program.process().wait(20s), 101);
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  const std::string user = me->pw_name;
  EXPECT_EQ(program.process().err(), "Failed to setup app: the data directory " + directory +
                                         " belongs to nobody, not to " + user +
                                         "; to use it, give it back with: chown -R " + user +
                                         ": '" + directory + "'\n");
  EXPECT_EQ(read_file(cookie_file()), "kept");
  GStatBuf info{};
  ASSERT_EQ(g_stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// The start page, once loaded, starts a download that never ends.
std::string page_downloading(const std::string& url) {
  return "<!doctype html><html><body><script>addEventListener('load', () => {"
         "navigator.sendBeacon('/beacon', 'loaded'); location.href = '" +
         url + "'; });</script></body></html>";
}

// What a download leaves while it runs are the shell's to remove: at an orderly end, here the
// one a session's SIGTERM asks for, and after an end that could not be orderly (SIGKILL) at the
// next start. Another program's files of the same form stay as they are.
TEST_F(ProductBinaryTest, NoPartialDownloadOutlivesTheProgramAndNoOtherFileGoes) {
  TrickleServer endless({});
  const std::string downloads = env_.at("HOME") + "/Downloads";
  ASSERT_EQ(g_mkdir_with_parents(downloads.c_str(), 0755), 0);
  const std::map<std::string, std::string> others{{".download-Other1", "another program's"},
                                                  {".download-Other1.wkdownload", "and this"}};
  for (const auto& [name, text] : others) {
    ASSERT_TRUE(g_file_set_contents((downloads + "/" + name).c_str(), text.c_str(), -1, nullptr));
  }
  // The files in the download directory that are not the other program's.
  const auto ours = [&] {
    std::set<std::string> names;
    GDir* dir = g_dir_open(downloads.c_str(), 0, nullptr);
    while (const char* name = dir ? g_dir_read_name(dir) : nullptr) {
      if (!others.contains(name)) names.insert(name);
    }
    if (dir) g_dir_close(dir);
    return names;
  };
  const std::string page = page_downloading(endless.url("/endless.bin"));
  serve_start_page(page.c_str());

  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    const std::size_t answered = endless.answered();
    auto program = launch();
    ASSERT_TRUE(
        pump_until([&] { return endless.answered() > answered && ours().size() == 2; }, 30s))
        << "no download under way; stderr: " << program->process().err();
    if (signal == SIGKILL) {
      // As at a power loss: the engine's processes go at the same moment, and nothing cleans up.
      const auto engine = engine_processes_of(program->pid());
      ASSERT_FALSE(engine.empty());
      for (const pid_t pid : engine) kill(pid, SIGKILL);
      program->process().kill_now();
      EXPECT_TRUE(pump_until([&] {
        return std::none_of(engine.begin(), engine.end(),
                            [](pid_t pid) { return kill(pid, 0) == 0; });
      }));
      EXPECT_EQ(ours().size(), 2u) << "left behind, for the next start to remove";
      continue;
    }
    // As a session's stop sends it: to the engine's processes too, which go at once.
    for (const pid_t pid : engine_processes_of(program->pid())) kill(pid, signal);
    ASSERT_EQ(kill(program->pid(), signal), 0);
    EXPECT_EQ(program->process().wait(20s), 0) << program->process().err();
    EXPECT_EQ(ours(), std::set<std::string>{});
  }

  server_.reset();
  serve_start_page();
  auto next = launch();
  ASSERT_TRUE(wait_for_beacon()) << next->process().err();
  EXPECT_EQ(ours(), std::set<std::string>{});
  for (const auto& [name, text] : others) EXPECT_EQ(read_file(downloads + "/" + name), text);
  ASSERT_TRUE(next->close_and_expect_exit_zero(20s));
}

// Needs neither root nor the test host: the program ends before it loads anything.
TEST(ProductBinary, WithoutADisplayExits101AndWritesNoState) {
  auto env = user_env();
  env["DISPLAY"] = "";
  Process program({BC_TESTHOST_BINARY}, env);
  EXPECT_EQ(program.wait(20s), 101);
  EXPECT_NE(program.err().find("Failed to initialize GTK"), std::string::npos) << program.err();
  EXPECT_EQ(program.err().find('\n'), program.err().size() - 1) << "one line expected";
  EXPECT_FALSE(
      g_file_test((env.at("XDG_CONFIG_HOME") + "/" + kIdentifier + "/.window-state.json").c_str(),
                  G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace bc::test
