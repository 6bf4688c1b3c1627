// The window state store end to end: the real program moved, resized, maximized and closed
// through openbox and started again on the same user directories, at scale 1 and 2; a saved
// place on a monitor that is gone; the end a session's signal asks for; a killed process; and the
// store's page commands in-process.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop.hpp"
#include "local_server.hpp"
#include "offline_proxy.hpp"
#include "program.hpp"
#include "test_app.hpp"
#include "window_state/window_state_plugin.hpp"

namespace bc::test {
namespace {

constexpr char kIdentifier[] = "com.kestrelway.trendcraft.desktop";
constexpr char kFileName[] = ".window-state.json";
// The program's first-run place on the 1920 x 1080 screen: 1280 x 820, centred.
constexpr int kCentredX = 320;
constexpr int kCentredY = 130;

struct Record {
  int width, height, x, y, prev_x, prev_y;
  bool maximized, visible, decorated, fullscreen;
};

// The state file for the one window "main", byte for byte as the program writes it.
std::string file_with_main(const Record& r) {
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  gchar* text = g_strdup_printf(
      "{\n  \"main\": {\n    \"width\": %d,\n    \"height\": %d,\n    \"x\": %d,\n"
      "    \"y\": %d,\n    \"prev_x\": %d,\n    \"prev_y\": %d,\n    \"maximized\": %s,\n"
      "    \"visible\": %s,\n    \"decorated\": %s,\n    \"fullscreen\": %s\n  }\n}",
      r.width, r.height, r.x, r.y, r.prev_x, r.prev_y, flag(r.maximized), flag(r.visible),
      flag(r.decorated), flag(r.fullscreen));
  std::string out(text);
  g_free(text);
  return out;
}

void write_file(const std::string& path, const std::string& bytes) {
  gchar* directory = g_path_get_dirname(path.c_str());
  ASSERT_EQ(g_mkdir_with_parents(directory, 0700), 0);
  g_free(directory);
  GError* error = nullptr;
  ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.c_str(), -1, &error)) << error->message;
}

bool file_exists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

void xdotool_window(const std::string& action, XWindow window, int a, int b) {
  const auto done = run_command(
      {"xdotool", action, std::to_string(window), std::to_string(a), std::to_string(b)});
  ASSERT_EQ(done.status, 0) << done.err;
}

void wmctrl_state(XWindow window, const std::string& change) {
  const auto done = run_command({"wmctrl", "-i", "-r", std::to_string(window), "-b",
                                 change + ",maximized_vert,maximized_horz"});
  ASSERT_EQ(done.status, 0) << done.err;
}

XWindow active_window() {
  const auto result = run_command({"xdotool", "getactivewindow"});
  return result.status == 0 ? std::stoul(result.out) : 0;
}

bool is_maximized(XWindow window) {
  const auto states = net_wm_state(window);
  const auto has = [&](const char* atom) {
    return std::find(states.begin(), states.end(), atom) != states.end();
  };
  return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Waits for the client area to reach `expected`; the last geometry seen, for the failure text.
::testing::AssertionResult settles_at(XWindow window, const Geometry& expected) {
  std::optional<Geometry> seen;
  if (pump_until([&] { return (seen = window_geometry(window)) == expected; }, 15s)) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << "expected " << expected << ", saw ";
  if (seen) return failure << *seen;
  return failure << "no window";
}

// The real program on user directories of the test's own, so that two launches share them.
class RealProgramStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = fresh_user_dirs();
    env_["WAYLAND_DISPLAY"] = "";
    env_.merge(offline_env());
  }

  std::string state_path() const {
    return env_.at("XDG_CONFIG_HOME") + "/" + kIdentifier + "/" + kFileName;
  }

  // Starts the program and waits for its window to be shown and then made the active window.
  // The program asks for that last, after the place and size of its start (the saved ones, once
  // there is a file), on the same connection, so by then the window manager has handled those
  // too: a move made earlier could be overtaken by the program's own request to stay put.
  void launch(const Env& extra_env = {}) {
    auto env = env_;
    for (const auto& [name, value] : extra_env) env[name] = value;
    const std::size_t refused = refused_requests().size();
    program_ = std::make_unique<Program>(env);
    ASSERT_TRUE(program_->wait_for_window());
    window_ = program_->window();
    ASSERT_TRUE(pump_until([&] { return active_window() == window_; }))
        << "the window never became active";
    // Its start page asked for and refused: the start is behind it, and what the window manager
    // reports from now on is the program's to track, not lost among the work of starting up.
    ASSERT_TRUE(pump_until([&] { return refused_requests().size() > refused; }))
        << "the program never asked for its start page";
  }

  // Closes the window the way a user does, through the window manager, and waits for the end.
  void close_through_window_manager() { ASSERT_TRUE(program_->close_and_expect_exit_zero()); }

  // A move and then a separate resize, each waited for.
  void move_and_resize(const Geometry& to) {
    xdotool_window("windowmove", window_, to.x, to.y);
    ASSERT_TRUE(pump_until([&] {
      const auto seen = window_geometry(window_);
      return seen && seen->x == to.x && seen->y == to.y;
    }));
    xdotool_window("windowsize", window_, to.width, to.height);
    ASSERT_TRUE(settles_at(window_, to));
  }

  Env env_;
  std::unique_ptr<Program> program_;
  XWindow window_ = 0;
};

TEST_F(RealProgramStateTest, ReopensWhereAndAsLargeAsItWasClosed) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(settles_at(window_, {kCentredX, kCentredY, 1280, 820}));
  const Geometry moved{200, 150, 1000, 700};
  ASSERT_NO_FATAL_FAILURE(move_and_resize(moved));
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());

  // The previous position is the one before the last real move: the resize that followed it
  // did not move the window.
  const std::string written = read_file(state_path());
  EXPECT_EQ(written,
            file_with_main({1000, 700, 200, 150, kCentredX, kCentredY, false, true, false, false}));

  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_TRUE(settles_at(window_, moved));
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());
  // Opening and closing without a change writes the same file again.
  EXPECT_EQ(read_file(state_path()), written);
}

// A session ends the program with a signal (a logout, a shutdown or a service manager's stop, a
// terminal that goes, Ctrl+C): that end is the orderly one of a close through the window manager,
// and writes the same file, also for a maximized window, whose state only the close captures.
TEST_F(RealProgramStateTest, ASessionsSignalEndsItAsACloseThroughTheWindowManagerDoes) {
  // Starts on fresh directories, moves and resizes (and maximizes), ends it with `end`; the file.
  const auto written_after = [&](bool maximize, const std::function<void()>& end) {
    SetUp();
    launch();
    move_and_resize({200, 150, 1000, 700});
    if (maximize) {
      wmctrl_state(window_, "add");
      EXPECT_TRUE(settles_at(window_, {0, 0, 1920, 1080}));
    }
    end();
    return read_file(state_path());
  };
  const auto by_window_manager = [&] { close_through_window_manager(); };
  const std::string normal =
      file_with_main({1000, 700, 200, 150, kCentredX, kCentredY, false, true, false, false});
  const std::string maximized = written_after(true, by_window_manager);
  ASSERT_NE(maximized.find("\"maximized\": true"), std::string::npos) << maximized;
  for (const auto& [signal, maximize] :
       {std::pair{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}}) {
    SCOPED_TRACE(std::string(strsignal(signal)) + (maximize ? ", maximized" : ""));
    const std::string written = written_after(maximize, [&] {
      ASSERT_EQ(kill(program_->pid(), signal), 0);
      EXPECT_EQ(program_->process().wait(20s), 0) << program_->process().err();
    });
    EXPECT_EQ(written, maximize ? maximized : normal);
  }
}

// The signals a process catches, from /proc (SigCgt, a bit for each signal).
unsigned long long caught_signals(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("SigCgt:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

// A second signal during the end ends the process at once, as the signal itself would. The end
// is held up here by a session bus that has stopped answering: giving the single-instance name
// back waits for it (up to its call timeout).
TEST_F(RealProgramStateTest, ASecondSignalDuringTheEndEndsItAtOnce) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const auto bus = session_bus_daemon();
  ASSERT_TRUE(bus);
  const pid_t pid = program_->pid();
  const unsigned long long hangup = 1ull << (SIGHUP - 1);
  ASSERT_NE(caught_signals(pid) & hangup, 0u) << "SIGHUP is not watched";
  ASSERT_EQ(kill(*bus, SIGSTOP), 0);
  struct Resume {
    pid_t daemon;
    ~Resume() { kill(daemon, SIGCONT); }
  };
  auto resume = std::make_unique<Resume>(Resume{*bus});
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The end has begun once the other signals are no longer caught. Waited for without the test's
  // own main loop, which has the stopped bus to wait for too.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while ((caught_signals(pid) & hangup) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(caught_signals(pid) & hangup, 0u) << "the end did not begin";
  // Another of the three, as when a terminal goes after a stop that hangs.
  const auto from = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  const auto ended = [&] {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto state = stat.rfind(')');
    return state == std::string::npos || stat.substr(state + 2, 1) == "Z";
  };
  while (!ended() && std::chrono::steady_clock::now() - from < 10s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - from, 3s) << "not at once";
  resume.reset();
  EXPECT_EQ(program_->process().wait(10s), 128 + SIGHUP);
}

TEST_F(RealProgramStateTest, AtScaleTwoTheFileHoldsPhysicalPixels) {
  const Env scale_two{{"GDK_SCALE", "2"}};
  ASSERT_NO_FATAL_FAILURE(launch(scale_two));
  // X coordinates are physical: 920 x 540 logical pixels, as tall as the screen's 1080 pixels,
  // at logical (40, 0), its right edge on the screen's.
  const Geometry moved{80, 0, 1840, 1080};
  ASSERT_NO_FATAL_FAILURE(move_and_resize(moved));
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());

  auto saved = parse_json(read_file(state_path()));
  ASSERT_TRUE(saved) << saved.error();
  const Json& record = (*saved)["main"];
  EXPECT_EQ(record["width"], 1840);
  EXPECT_EQ(record["height"], 1080);
  EXPECT_EQ(record["x"], 80);
  EXPECT_EQ(record["y"], 0);

  ASSERT_NO_FATAL_FAILURE(launch(scale_two));
  EXPECT_TRUE(settles_at(window_, moved));
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());
}

// 1920 x 1080 at scale 2 is a work area of 960 x 540 logical pixels, less than the window's
// 900 x 600 minimum and its 1280 x 820 first size: on a first run and with a saved size from a
// larger screen, the whole window lies inside the screen.
TEST_F(RealProgramStateTest, AtScaleTwoTheWindowFitsTheScreen) {
  const Env scale_two{{"GDK_SCALE", "2"}};
  const auto inside = [](const Geometry& g) {
    return g.x >= 0 && g.y >= 0 && g.x + g.width <= 1920 && g.y + g.height <= 1080 && g.width > 0 &&
           g.height > 0;
  };
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved larger" : "first run");
    if (saved) {
      ASSERT_NO_FATAL_FAILURE(
          write_file(state_path(),
                     file_with_main({2560, 1640, 100, 100, 100, 100, false, true, false, false})));
    }
    ASSERT_NO_FATAL_FAILURE(launch(scale_two));
    std::optional<Geometry> seen;
    EXPECT_TRUE(pump_until([&] { return (seen = window_geometry(window_)) && inside(*seen); }, 15s))
        << (seen ? *seen : Geometry{});
    // As large as the screen lets it be.
    EXPECT_EQ(seen->height, 1080);
    ASSERT_NO_FATAL_FAILURE(close_through_window_manager());
  }
}

TEST_F(RealProgramStateTest, AMaximizedWindowReopensMaximizedAndRestoresToItsEarlierPlace) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const Geometry normal{200, 150, 1000, 700};
  ASSERT_NO_FATAL_FAILURE(move_and_resize(normal));
  ASSERT_NO_FATAL_FAILURE(wmctrl_state(window_, "add"));
  ASSERT_TRUE(pump_until([&] { return is_maximized(window_); }));
  ASSERT_TRUE(settles_at(window_, {0, 0, 1920, 1080}));
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());

  // The size from before the maximize, and the place it had then as the previous position.
  auto saved = parse_json(read_file(state_path()));
  ASSERT_TRUE(saved) << saved.error();
  const Json& record = (*saved)["main"];
  EXPECT_EQ(record["maximized"], true);
  EXPECT_EQ(record["width"], 1000);
  EXPECT_EQ(record["height"], 700);
  EXPECT_EQ(record["prev_x"], 200);
  EXPECT_EQ(record["prev_y"], 150);

  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_TRUE(pump_until([&] { return is_maximized(window_); }));
  EXPECT_TRUE(settles_at(window_, {0, 0, 1920, 1080}));
  ASSERT_NO_FATAL_FAILURE(wmctrl_state(window_, "remove"));
  EXPECT_TRUE(settles_at(window_, normal));
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());
}

TEST_F(RealProgramStateTest, ASavedPlaceOffEveryMonitorIsNotUsedButSizeAndMaximizedAre) {
  // As if the monitor on the right had been unplugged since the last run.
  for (const bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximized" : "normal");
    ASSERT_NO_FATAL_FAILURE(write_file(
        state_path(),
        file_with_main({1000, 700, 5000, 100, 5000, 100, maximized, true, false, false})));
    ASSERT_NO_FATAL_FAILURE(launch());
    if (maximized) {
      EXPECT_TRUE(pump_until([&] { return is_maximized(window_); }));
      EXPECT_TRUE(settles_at(window_, {0, 0, 1920, 1080}));
      ASSERT_NO_FATAL_FAILURE(wmctrl_state(window_, "remove"));
    }
    // The saved size at the place the program's own centring chose before the restore.
    EXPECT_TRUE(settles_at(window_, {kCentredX, kCentredY, 1000, 700}));
    ASSERT_NO_FATAL_FAILURE(close_through_window_manager());
  }
}

TEST_F(RealProgramStateTest, AKilledProcessWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(close_through_window_manager());
  const std::string before = read_file(state_path());
  ASSERT_NE(before.find("\"main\""), std::string::npos) << before;

  ASSERT_NO_FATAL_FAILURE(launch());
  // A change that an orderly exit would save.
  ASSERT_NO_FATAL_FAILURE(move_and_resize({200, 150, 1000, 700}));
  program_->process().kill_now();
  EXPECT_EQ(read_file(state_path()), before);
}

constexpr const char* kPage = "<!doctype html><html><body>state</body></html>";

// The store's commands from a local page granted them, with the store on the desktop's own
// user directories.
class StateCommandsTest : public ::testing::Test {
 protected:
  void start() {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    options.configure = [](ConfigRecord& config) {
      for (const char* command : {"save_window_state", "restore_state", "filename"}) {
        grant_locally(config, std::string("plugin:window-state|") + command);
      }
    };
    options.plugins.push_back(std::make_unique<WindowStatePlugin>(63u, kFileName, kIdentifier));
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
    const auto windows = windows_named("Brightcaster");
    ASSERT_FALSE(windows.empty());
    xid_ = windows.front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
  }

  // A page expression's outcome as {ok: value} or {err: error}.
  Json settle(const std::string& expression) {
    return app_->eval_js("main", "(" + expression + ").then(v => ({ok: v}), e => ({err: e}))");
  }

  static std::string state_path() {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    return std::string(base ? base : "") + "/" + kIdentifier + "/" + kFileName;
  }

  void hide_window() {
    gtk_widget_hide(GTK_WIDGET(app_->window()->window));
    ASSERT_TRUE(app_->pump_until([&] { return !is_viewable(xid_); }));
  }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
};

TEST_F(StateCommandsTest, RefusedArgumentsAndTheFileName) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string invoke = "window.__SHELL_INTERNALS__.invoke";
  const std::string helper = "window.__SHELL__.windowState";
  struct Case {
    std::string expression;
    Json expected;
  };
  const Case cases[] = {
      {invoke + "('plugin:window-state|save_window_state', {flags: 64})",
       {{"err", "Invalid state flags bits: 64"}}},
      {helper + ".saveWindowState(200)", {{"err", "Invalid state flags bits: 200"}}},
      {helper + ".restoreState('main', 64)", {{"err", "Invalid state flags bits: 64"}}},
      // The flags are checked before anything else, the label included.
      {invoke + "('plugin:window-state|restore_state', {flags: 64})",
       {{"err", "Invalid state flags bits: 64"}}},
      {helper + ".restoreState('x')", {{"err", "Couldn't find window with label: x"}}},
      {invoke + "('plugin:window-state|restore_state', {label: 'x', flags: 0})",
       {{"err", "Couldn't find window with label: x"}}},
      {invoke + "('plugin:window-state|filename')", {{"ok", ".window-state.json"}}},
      {helper + ".filename()", {{"ok", ".window-state.json"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(settle(c.expression), c.expected) << c.expression;
  // None of the refused saves wrote anything.
  EXPECT_FALSE(file_exists(state_path()));
  EXPECT_EQ(app_->eval_js("main", "window.__SHELL__.windowState.StateFlags.ALL"), 63);
}

TEST_F(StateCommandsTest, SaveAndRestoreCommandsWorkFromTheTable) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string state = "window.__SHELL__.windowState";
  ASSERT_EQ(settle(state + ".saveWindowState()"), Json({{"ok", nullptr}}));
  const std::string captured = read_file(state_path());
  int width = 0, height = 0;
  gtk_window_get_size(app_->window()->window, &width, &height);
  auto parsed = parse_json(captured);
  ASSERT_TRUE(parsed) << captured;
  EXPECT_EQ((*parsed)["main"]["width"], width);
  EXPECT_EQ((*parsed)["main"]["height"], height);
  EXPECT_EQ((*parsed)["main"]["visible"], true);

  // Hiding is not tracked, so only a capture can see it. Flags 0 capture nothing but still
  // write the table.
  ASSERT_NO_FATAL_FAILURE(hide_window());
  ASSERT_EQ(g_remove(state_path().c_str()), 0);
  ASSERT_EQ(settle(state + ".saveWindowState(0)"), Json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(state_path()), captured);

  // The table still says visible, so restoring visibility shows the window again.
  ASSERT_EQ(settle(state + ".restoreStateCurrent(" + state + ".StateFlags.VISIBLE)"),
            Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));

  // Capturing visibility alone records the hidden window and changes nothing else.
  ASSERT_NO_FATAL_FAILURE(hide_window());
  ASSERT_EQ(settle(state + ".saveWindowState(" + state + ".StateFlags.VISIBLE)"),
            Json({{"ok", nullptr}}));
  std::string expected = captured;
  const std::string shown = "\"visible\": true";
  expected.replace(expected.find(shown), shown.size(), "\"visible\": false");
  EXPECT_EQ(read_file(state_path()), expected);
}

}  // namespace
}  // namespace bc::test
