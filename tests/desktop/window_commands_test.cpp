// The page drives its frameless window: the granted window commands, the close procedure with
// its listener veto, drag regions and edge resizing, with openbox as the window manager and
// xdotool as the hand on the mouse.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "desktop.hpp"
#include "local_server.hpp"
#include "move_resize_requests.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><style>
  body { margin: 0; height: 100vh; background: #fff; font: 14px sans-serif; }
  #bar { height: 40px; background: #333; color: #fff; }
  #bar span { display: inline-block; padding: 4px; }
</style></head>
<body>
<div id="bar" data-shell-drag-region="deep"><span id="title">Title</span><button id="btn">B</button></div>
<div id="self" data-shell-drag-region="true"><i id="self-child">child</i></div>
<div id="empty" data-shell-drag-region=""><i id="empty-child">child</i></div>
<div data-shell-drag-region="deep">
  <button id="btn-marked" data-shell-drag-region="true">M</button>
  <div id="off" data-shell-drag-region="false"><i id="off-child">x</i></div>
  <span id="tab0" tabindex="0">t0</span><span id="tabm1" tabindex="-1">t-1</span>
  <span id="ce-false" contenteditable="false">f</span><span id="ce-empty" contenteditable="">e</span>
  <span id="role-button" role="button">r</span><a id="link" href="#">a</a>
</div>
<div id="plain">plain</div>
<script>
  window.downs = 0;
  window.details = [];
  document.addEventListener('mousedown', (e) => { window.downs++; window.details.push(e.detail); },
                            true);
  window.rejections = [];
  addEventListener('unhandledrejection', (e) => { window.rejections.push(String(e.reason)); });
</script>
</body></html>)";

class WindowCommandsTest : public ::testing::Test {
 protected:
  void start(std::function<void(ConfigRecord&)> configure = {}) {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    options.configure = std::move(configure);
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
    auto windows = windows_named("Brightcaster");
    ASSERT_FALSE(windows.empty());
    xid_ = windows.front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
  }

  // From now on, maximized_once_ is set at every maximized state the window manager grants,
  // however briefly: openbox takes the maximize of a fixed-size window back once its size is fixed
  // again, so polling could miss it.
  void watch_for_maximize() {
    g_signal_connect(app_->window()->window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer seen) {
                       if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) {
                         *static_cast<bool*>(seen) = true;
                       }
                       return FALSE;
                     }),
                     &maximized_once_);
  }

  // Returns once the window manager has dealt with everything the shell asked of it so far: a
  // request of the test's own, sent after them on the shell's own connection, is seen done, and
  // openbox handles a client's requests in the order they came. A maximize or a move the shell
  // asked for before is done by then too, so a check that none came needs no fixed wait. (The
  // window is kept above the others for a moment; no case here looks at that.)
  void settle_window_manager() {
    gtk_window_set_keep_above(app_->window()->window, TRUE);
    ASSERT_TRUE(app_->pump_until([&] { return has_state("_NET_WM_STATE_ABOVE"); }));
    gtk_window_set_keep_above(app_->window()->window, FALSE);
    ASSERT_TRUE(app_->pump_until([&] { return !has_state("_NET_WM_STATE_ABOVE"); }));
  }

  Json invoke(const std::string& command, const std::string& args = "{}") {
    return app_->eval_js("main", "window.__SHELL_INTERNALS__.invoke('" + command + "', " + args +
                                     ").then(v => ({ok: v}), e => ({err: e}))");
  }

  bool has_state(const std::string& atom) {
    const auto states = net_wm_state(xid_);
    return std::find(states.begin(), states.end(), atom) != states.end();
  }

  // A real left-button drag: press at (x, y), move by (dx, dy) in ten steps, release.
  void drag(int x, int y, int dx, int dy) {
    mouse_move(x, y);
    app_->pump_for(200ms);
    mouse_down(1);
    app_->pump_for(300ms);
    move_held(x, y, dx, dy);
  }

  // The left button is held at (x, y): move by (dx, dy) in ten steps, release.
  void move_held(int x, int y, int dx, int dy) {
    for (int step = 1; step <= 10; ++step) {
      mouse_move(x + step * dx / 10, y + step * dy / 10);
      app_->pump_for(30ms);
    }
    mouse_up(1);
  }

  // Whether the window grows to at least `width` x `height` within five seconds.
  bool grows_to(int width, int height) {
    return app_->pump_until(
        [&] {
          auto now = window_geometry(xid_);
          return now && now->width >= width && now->height >= height;
        },
        5s);
  }

  // Two presses of the left button at (x, y) in quick succession, which the page sees as one
  // press with click count 1 and one with click count 2.
  void double_press(int x, int y) {
    mouse_move(x, y);
    app_->pump_for(200ms);
    const auto pressed = run_command({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_EQ(pressed.status, 0) << pressed.err;
    ASSERT_TRUE(app_->pump_until([&] {
      return app_->eval_js("main", "window.details") == Json::array({1, 2});
    })) << app_->eval_js("main", "window.details");
  }

  LocalServer server_;
  // Before the application, so it outlives the handler that sets it.
  bool maximized_once_ = false;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
};

TEST_F(WindowCommandsTest, MinimizeMaximizeRestoreAndHideFromThePage) {
  start();
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));

  EXPECT_EQ(invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(app_->pump_until([&] { return has_state("_NET_WM_STATE_MAXIMIZED_VERT"); }));
  ASSERT_TRUE(app_->pump_until([&] { return app_->window()->maximized; }));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", true}}));

  EXPECT_EQ(invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(app_->pump_until([&] { return !has_state("_NET_WM_STATE_MAXIMIZED_VERT"); }));
  ASSERT_TRUE(app_->pump_until([&] { return !app_->window()->maximized; }));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));

  EXPECT_EQ(invoke("plugin:window|minimize"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return wm_state(xid_) == 3; }));
  gtk_window_deiconify(app_->window()->window);
  ASSERT_TRUE(app_->pump_until([&] { return wm_state(xid_) == 1; }));

  EXPECT_EQ(invoke("plugin:window|hide"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return !is_viewable(xid_); }));
}

TEST_F(WindowCommandsTest, TwoTogglesAtOnceBothSettle) {
  start();
  const Json both = app_->eval_js("main",
                                  "Promise.all([1, 2].map(() => window.__SHELL_INTERNALS__.invoke("
                                  "'plugin:window|toggle_maximize')))");
  EXPECT_EQ(both, Json::array({nullptr, nullptr}));
  EXPECT_EQ(invoke("plugin:window|is_maximized").count("ok"), 1u);
}

TEST_F(WindowCommandsTest, LabelArgument) {
  start();
  struct Case {
    std::string args;
    Json expected;
  };
  const Case cases[] = {
      {"{label: 'main'}", {{"ok", false}}},
      {"{label: ''}", {{"ok", false}}},
      {"{label: null}", {{"ok", false}}},
      {"{}", {{"ok", false}}},
      {"{label: 'x'}", {{"err", "window not found"}}},
      {"{label: 7}",
       {{"err",
         "invalid args `label` for command `is_maximized`: invalid type: integer `7`, expected "
         "a string"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke("plugin:window|is_maximized", c.args), c.expected) << c.args;
  }
}

TEST_F(WindowCommandsTest, ToggleMaximizesAFixedSizeWindowAndLeavesItFixed) {
  start([](ConfigRecord& config) {
    config.windows[0].resizable = false;
    grant_locally(config, "plugin:window|internal_toggle_maximize");
  });
  watch_for_maximize();
  EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize"), Json({{"ok", nullptr}}));
  settle_window_manager();
  EXPECT_FALSE(maximized_once_);

  EXPECT_EQ(invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return maximized_once_; }));
  app_->pump_for(200ms);
  EXPECT_FALSE(gtk_window_get_resizable(app_->window()->window));
}

// A window manager that gets to the request late reads the size hints as they are by then; the
// fixed size must not be back before it has maximized the window.
TEST_F(WindowCommandsTest, AFixedSizeWindowIsMaximizedByAWindowManagerThatIsLate) {
  const auto manager = window_manager();
  ASSERT_TRUE(manager) << "no openbox beside the test";
  start([](ConfigRecord& config) {
    config.windows[0].resizable = false;
    grant_locally(config, "plugin:window|toggle_maximize");
  });
  watch_for_maximize();
  kill(*manager, SIGSTOP);
  const Json answer = invoke("plugin:window|toggle_maximize");
  // Long enough for the shell's whole maximize sequence to have run.
  app_->pump_for(300ms);
  kill(*manager, SIGCONT);
  EXPECT_EQ(answer, Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return maximized_once_; }));
  EXPECT_TRUE(app_->pump_until([&] { return !gtk_window_get_resizable(app_->window()->window); }));
}

TEST_F(WindowCommandsTest, CloseWithAListenerKeepsTheWindow) {
  start([](ConfigRecord& config) { grant_locally(config, "plugin:event|listen"); });
  app_->eval_js("main",
                "window.__SHELL__.event.listen('shell://close-requested', e => { "
                "window.closeRequests = (window.closeRequests || 0) + 1; }).then(() => true)");
  EXPECT_EQ(invoke("plugin:window|close"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(app_->pump_until(
      [&] { return app_->eval_js("main", "window.closeRequests || 0") == Json(1); }));
  EXPECT_FALSE(app_->ended());
  EXPECT_NE(app_->window(), nullptr);
  EXPECT_TRUE(is_viewable(xid_));
}

TEST_F(WindowCommandsTest, CloseWithoutAListenerEndsTheProgram) {
  start();
  // The window goes before the reply could come back, so the call is not awaited.
  app_->eval_js(
      "main",
      "(setTimeout(() => window.__SHELL_INTERNALS__.invoke('plugin:window|close'), 50), true)");
  ASSERT_TRUE(app_->pump_until([&] { return app_->ended(); }));
  EXPECT_EQ(app_->finish(), 0);
  EXPECT_TRUE(pump_until([&] { return windows_named("Brightcaster").empty(); }));
}

TEST_F(WindowCommandsTest, DragRegionWalk) {
  start();
  // The drag script cancels the default action exactly when a press starts a drag.
  struct Case {
    const char* id;
    int button;
    int detail;
    bool drags;
  };
  const Case cases[] = {
      {"title", 0, 1, true},      {"bar", 0, 1, true},          {"btn", 0, 1, false},
      {"btn-marked", 0, 1, true}, {"self", 0, 1, true},         {"self-child", 0, 1, false},
      {"empty", 0, 1, true},      {"empty-child", 0, 1, false}, {"off", 0, 1, false},
      {"off-child", 0, 1, false}, {"tab0", 0, 1, false},        {"tabm1", 0, 1, true},
      {"ce-false", 0, 1, true},   {"ce-empty", 0, 1, false},    {"role-button", 0, 1, false},
      {"link", 0, 1, false},      {"plain", 0, 1, false},       {"title", 2, 1, false},
      {"title", 1, 1, false},     {"title", 0, 3, false},
  };
  for (const auto& c : cases) {
    const std::string script =
        std::string("(() => { const e = new MouseEvent('mousedown', {button: ") +
        std::to_string(c.button) + ", detail: " + std::to_string(c.detail) +
        ", bubbles: true, cancelable: true, composed: true}); document.getElementById('" + c.id +
        "').dispatchEvent(e); return e.defaultPrevented; })()";
    EXPECT_EQ(app_->eval_js("main", script), Json(c.drags))
        << c.id << " button " << c.button << " detail " << c.detail;
  }
}

TEST_F(WindowCommandsTest, DraggingTheTitleBarMovesTheWindow) {
  start();
  const auto before = window_geometry(xid_);
  ASSERT_TRUE(before);
  drag(before->x + 200, before->y + 20, 100, 70);
  Geometry expected = *before;
  expected.x += 100;
  expected.y += 70;
  EXPECT_TRUE(app_->pump_until([&] { return window_geometry(xid_) == expected; }, 5s))
      << "now " << *window_geometry(xid_) << ", expected " << expected;
}

// A real double press on the title bar's drag region: the first press starts a move, the second
// asks for the maximize toggle. That command is not granted to the service's pages, so there it
// is refused and the window keeps its size; where it is granted, the same double press maximizes.
TEST_F(WindowCommandsTest, DoublePressOnADragRegionIsRefusedAndKeepsTheSize) {
  start();
  const auto before = window_geometry(xid_);
  ASSERT_TRUE(before);
  double_press(before->x + 200, before->y + 20);
  ASSERT_TRUE(app_->pump_until([&] {
    return app_->eval_js("main", "window.rejections.length") == Json(1);
  })) << app_->eval_js("main", "window.rejections");
  EXPECT_EQ(app_->eval_js("main", "window.rejections"),
            Json::array({"Command plugin:window|internal_toggle_maximize not allowed by ACL"}));
  settle_window_manager();
  EXPECT_FALSE(has_state("_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_EQ(window_geometry(xid_), before);
}

TEST_F(WindowCommandsTest, DoublePressOnADragRegionMaximizesWhereTheToggleIsGranted) {
  start([](ConfigRecord& config) {
    grant_locally(config, "plugin:window|internal_toggle_maximize");
  });
  const auto before = window_geometry(xid_);
  ASSERT_TRUE(before);
  double_press(before->x + 200, before->y + 20);
  EXPECT_TRUE(app_->pump_until([&] { return has_state("_NET_WM_STATE_MAXIMIZED_VERT"); }));
  EXPECT_EQ(app_->eval_js("main", "window.rejections"), Json::array());
}

TEST_F(WindowCommandsTest, BottomRightCornerResizesAndThePageSeesThePress) {
  start();
  const auto before = window_geometry(xid_);
  ASSERT_TRUE(before);
  MoveResizeRequests requests(xid_);
  ASSERT_TRUE(requests.listening());
  // Five pixels inside every edge is not an edge.
  mouse_move(before->x + before->width - 6, before->y + before->height - 6);
  app_->pump_for(200ms);
  click(1);
  // The page has the press, so the shell has passed on it; any resize it asked for is done once
  // the window manager has settled.
  ASSERT_TRUE(app_->pump_until([&] { return app_->eval_js("main", "window.downs") == Json(1); }));
  settle_window_manager();
  EXPECT_EQ(requests.count(), 0) << requests.directions();
  EXPECT_EQ(window_geometry(xid_), before);

  const Json downs_before = app_->eval_js("main", "window.downs");
  drag(before->x + before->width - 2, before->y + before->height - 2, 80, 50);
  EXPECT_TRUE(grows_to(before->width + 70, before->height + 40))
      << "now " << *window_geometry(xid_);
  EXPECT_EQ(app_->eval_js("main", "window.downs"), Json(downs_before.get<int>() + 1));
  // The click above and this press come close enough together to make a double press, which GTK
  // follows with a double-press event of its own: still one resize.
  EXPECT_EQ(requests.count(), 1) << requests.directions();
}

// A press on the corner right after a click beside it is the second of a double press, which
// GTK follows with a double-press event of its own: still one resize. The click and the press go
// in one xdotool command, so they lie within the double-click time however busy the machine is.
TEST_F(WindowCommandsTest, APressThatEndsADoublePressAsksForOneResize) {
  start();
  const auto before = window_geometry(xid_);
  ASSERT_TRUE(before);
  MoveResizeRequests requests(xid_);
  ASSERT_TRUE(requests.listening());
  const int x = before->x + before->width - 2;
  const int y = before->y + before->height - 2;
  ASSERT_EQ(
      run_command({"xdotool", "mousemove", std::to_string(x - 4), std::to_string(y - 4), "click",
                   "1", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"})
          .status,
      0);
  move_held(x, y, 80, 50);
  EXPECT_TRUE(grows_to(before->width + 70, before->height + 40))
      << "now " << *window_geometry(xid_);
  EXPECT_EQ(requests.count(), 1) << requests.directions();
}

TEST_F(WindowCommandsTest, NoEdgeResizeWhileMaximized) {
  start();
  invoke("plugin:window|toggle_maximize");
  ASSERT_TRUE(app_->pump_until([&] { return app_->window()->maximized; }));
  app_->pump_for(300ms);
  const auto before = window_geometry(xid_);
  const Json downs_before = app_->eval_js("main", "window.downs");
  MoveResizeRequests requests(xid_);
  ASSERT_TRUE(requests.listening());
  mouse_move(before->x + before->width - 2, before->y + before->height - 2);
  app_->pump_for(100ms);
  mouse_down(1);
  mouse_move(before->x + before->width - 100, before->y + before->height - 100);
  app_->pump_for(200ms);
  mouse_up(1);
  // The press on the edge went to the page rather than into a resize.
  ASSERT_TRUE(app_->pump_until(
      [&] { return app_->eval_js("main", "window.downs") == Json(downs_before.get<int>() + 1); }));
  settle_window_manager();
  // openbox would not resize a maximized window anyway: the request itself must not come.
  EXPECT_EQ(requests.count(), 0) << requests.directions();
  EXPECT_EQ(window_geometry(xid_), before);
}

}  // namespace
}  // namespace bc::test
