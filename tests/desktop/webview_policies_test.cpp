// What a page can and cannot do beyond rendering, seen from the page and from the desktop:
// navigation and new windows, file drops through the real XDND protocol from a drag source of
// our own, the back and forward mouse buttons, and a page closing itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// Several addresses serve this same page, so a test can tell them apart by address alone and finds
// the elements in the same places after a navigation. Window variables are lost when the page
// changes, session storage is not, which is why the mouse and history logs live there.
// window.opened starts as a string so that the null of a refused window.open differs from a click
// that has not arrived yet.
constexpr const char* kPage = R"(<!doctype html>
<html><head><title>first</title><style>
  body { margin: 0; font: 16px sans-serif; }
  #target { position: absolute; left: 100px; top: 100px; width: 300px; height: 200px;
            background: #ccc; }
  #link { position: absolute; left: 500px; top: 100px; }
  #opener { position: absolute; left: 500px; top: 200px; }
  #words { position: absolute; left: 100px; top: 450px; font-size: 32px; }
  #text { position: absolute; left: 600px; top: 420px; width: 400px; height: 150px; }
</style></head>
<body>
<div id="target">target</div>
<a id="link" href="/popup.html" target="_blank">new window</a>
<button id="opener">open</button>
<span id="words">draggable</span>
<textarea id="text"></textarea>
<script>
  // Calls of history.back and history.forward, kept like the mouse events below.
  for (const name of ['back', 'forward']) {
    const original = history[name].bind(history);
    history[name] = () => {
      const calls = JSON.parse(sessionStorage.getItem('history') || '[]');
      sessionStorage.setItem('history', JSON.stringify([...calls, name]));
      original();
    };
  }
  // Mouse events on the target survive navigation in session storage.
  const record = (e) => {
    const log = JSON.parse(sessionStorage.getItem('mouse') || '[]');
    if (e.type === 'mouseup' && sessionStorage.getItem('cancelUp')) e.preventDefault();
    log.push({type: e.type, target: e.target.id, button: e.button, buttons: e.buttons,
              x: e.clientX, y: e.clientY, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey});
    sessionStorage.setItem('mouse', JSON.stringify(log));
  };
  document.getElementById('target').addEventListener('mousedown', record);
  document.getElementById('target').addEventListener('mouseup', record);

  window.opened = 'not called';
  document.getElementById('opener').addEventListener('click', () => {
    window.opened = window.open('/popup.html?open');
  });

  // The page would take a drop if it were offered one. A page that takes drops over
  // itself gets no default insertion into its text fields, so a test can turn it off.
  window.dom = {dragover: 0, drop: 0, accept: true};
  document.addEventListener('dragover', (e) => {
    window.dom.dragover++;
    if (window.dom.accept) e.preventDefault();
  });
  document.addEventListener('drop', () => { window.dom.drop++; });
</script>
</body></html>)";

// Refuses every address whose path starts with /refused, so the navigation policy has a hook to
// obey, and keeps every address it was asked about.
class RefusingPlugin : public Plugin {
 public:
  // The vector belongs to the test: the plugin itself is handed over to the application, and the
  // test reads the addresses from its own side.
  explicit RefusingPlugin(std::vector<std::string>& asked) : asked_(asked) {}
  std::string name() const override { return "refusing"; }
  // The address is noted before the answer is worked out, so refused ones are in the list too. The
  // match is made anywhere in the address, the query included.
  bool allow_navigation(const std::string&, const std::string& url) override {
    asked_.push_back(url);
    return url.find("/refused") == std::string::npos;
  }

 private:
  std::vector<std::string>& asked_;
};

// Counts the engine's requests for a new web view (a blank-target link, window.open) and
// answers none, as the shell does.
GtkWidget* count_create(WebKitWebView*, WebKitNavigationAction*, gpointer count) {
  // The count shows that the engine really asked, which a missing window alone would not prove.
  ++*static_cast<int*>(count);
  return nullptr;
}

// Runs one application per test and drives it with the pointer. start() comes first: it loads the
// page and notes where the window lies, and the helpers use that to turn page coordinates into
// root coordinates. What happened is then read back by script from the page. The window must stay
// where start() found it.
class WebviewPoliciesTest : public ::testing::Test {
 protected:
  void start(bool listen_for_drags = false, std::unique_ptr<Plugin> plugin = {}) {
    for (const char* path : {"/index.html", "/second.html", "/popup.html", "/refused.html"}) {
      server_.route(path, Response{200, "text/html; charset=utf-8", {}, kPage});
    }
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    if (listen_for_drags) {
      options.configure = [](ConfigRecord& config) {
        // Lets the page make the event.listen calls that the end of start() evaluates.
        grant_locally(config, "plugin:event|listen");
      };
    }
    if (plugin) options.plugins.push_back(std::move(plugin));
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
    const auto windows = windows_named("Brightcaster");
    // With two windows of that name, front() could pick the wrong one and the pointer would go
    // astray.
    ASSERT_EQ(windows.size(), 1u);
    xid_ = windows.front();
    // The geometry is read after the window is viewable, since a window manager may still place it
    // while it is being mapped.
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
    const auto geometry = window_geometry(xid_);
    ASSERT_TRUE(geometry);
    origin_ = *geometry;
    if (listen_for_drags) {
      // eval_js awaits the promise, so all four listeners are in place before a test can begin a
      // drag. They push into one array, which keeps the events of different names in their order
      // of arrival. The array belongs to this page and would not survive a navigation.
      app_->eval_js("main",
                    "(async () => { window.shellEvents = [];"
                    " for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])"
                    "   await window.__SHELL__.event.listen('shell://' + name,"
                    "     (e) => window.shellEvents.push({event: e.event, payload: e.payload}));"
                    " return true; })()");
    }
  }

  // Needs a view that already has an address, because std::string cannot be built from a null
  // pointer; start() has waited for one.
  std::string uri() { return webkit_web_view_get_uri(app_->webview()); }

  // The address goes into a single-quoted script string and is later compared as a whole, so pass
  // it without quotes and in the exact form the engine reports. The script gives true at once; the
  // wait for the page happens below.
  bool navigate_and_load(const std::string& url) {
    app_->eval_js("main", "(location.href = '" + url + "', true)");
    return app_->pump_until(
        [&] {
          // The address alone is not enough, as it can change before the new page has finished
          // loading and its elements and handlers exist.
          return app_->webview() && uri() == url && !webkit_web_view_is_loading(app_->webview());
        },
        20s);
  }

  // The centre of a page element in root coordinates.
  std::pair<int, int> centre_of(const std::string& id) {
    // The rectangle is relative to the view, so the window's origin is added. For the target (left
    // 100, top 100, 300 x 200) the centre is 250, 200; with the window at 40, 30 that gives 290,
    // 230. Fractions are cut off.
    const Json rect = app_->eval_js(
        "main",
        "(() => { const r = document.getElementById('" + id +
            "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    return {origin_.x + static_cast<int>(rect[0].get<double>()),
            origin_.y + static_cast<int>(rect[1].get<double>())};
  }

  void pointer_to(int x, int y) {
    mouse_move(x, y);
    // Gives the motion time to reach the page before the caller presses a button.
    app_->pump_for(150ms);
  }

  // Moves the pointer in small steps, as a hand would, letting both ends of a drag keep up.
  void glide(std::pair<int, int> from, std::pair<int, int> to, int steps = 20) {
    // Multiplying before dividing makes the last step land exactly on `to`: from 0 to 50 in 4
    // steps gives 12, 25, 37 and 50. The starting point itself is not sent, as the pointer is
    // expected to be there already.
    for (int step = 1; step <= steps; ++step) {
      mouse_move(from.first + (to.first - from.first) * step / steps,
                 from.second + (to.second - from.second) * step / steps);
      app_->pump_for(40ms);
    }
  }

  // Session storage is kept per origin, so this reads the events of every page of the same server
  // the view has shown, oldest first. An empty log gives an empty array.
  Json mouse_log() {
    return app_->eval_js("main", "JSON.parse(sessionStorage.getItem('mouse') || '[]')");
  }

  // Payloads in order of arrival, without the event names. After a plain start() there is no
  // window.shellEvents and the script fails.
  Json shell_events(const std::string& name) {
    return app_->eval_js("main", "window.shellEvents.filter((e) => e.event === 'shell://" + name +
                                     "').map((e) => e.payload)");
  }

  static void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // A failure here ends this helper but not the test that called it.
    ASSERT_EQ(run_command(argv).status, 0) << args.front();
  }

  // Declared before the application and so destroyed after it: the server can still answer while
  // the web view is being taken down.
  LocalServer server_;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
  // Read once in start(); every conversion between page and root coordinates relies on it.
  Geometry origin_;
};

// --- navigation and new windows -----------------------------------------------------------

TEST_F(WebviewPoliciesTest, BlankTargetLinkAndWindowOpenOpenNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  int creates = 0;
  g_signal_connect(app_->webview(), "create", G_CALLBACK(count_create), &creates);
  const auto link = centre_of("link");
  pointer_to(link.first, link.second);
  click(1);
  ASSERT_TRUE(app_->pump_until([&] { return creates == 1; })) << "the link asked for no window";
  const auto opener = centre_of("opener");
  pointer_to(opener.first, opener.second);
  click(1);
  // The string gives way once window.open has returned, whatever it returned.
  ASSERT_TRUE(app_->pump_until(
      [&] { return app_->eval_js("main", "window.opened !== 'not called'") == Json(true); }));
  // Both asked the engine for a new web view, and by now both were answered.
  EXPECT_EQ(creates, 2);

  // Null is what the page gets for a refused window. The checks after it rule out a popup loaded
  // in the background, an X window beside the main one, a second entry in the shell's own list,
  // and the link being followed in this view instead.
  EXPECT_EQ(app_->eval_js("main", "window.opened"), Json(nullptr));
  EXPECT_TRUE(server_.requests_to("/popup.html").empty());
  EXPECT_EQ(windows_of_pid(getpid()).size(), 1u);
  EXPECT_EQ(app_->app().windows().labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(uri(), server_.url("/index.html"));
}

TEST_F(WebviewPoliciesTest, ThePageMayNavigateToAnotherSite) {
  ASSERT_NO_FATAL_FAILURE(start());
  LocalServer other;
  other.route("/elsewhere.html",
              Response{200, "text/html; charset=utf-8", {}, "<title>elsewhere</title>"});
  // The test means something only if the two servers count as different origins.
  ASSERT_NE(other.origin(), server_.origin());
  ASSERT_TRUE(navigate_and_load(other.url("/elsewhere.html")));
  EXPECT_EQ(app_->eval_js("main", "document.title"), Json("elsewhere"));
}

// GLib's URI parser rejects "%zz" (the engine passes it through untouched), so the hooks are not
// asked and the navigation goes ahead even though the hook would refuse the same path.
TEST_F(WebviewPoliciesTest, HooksRefuseButAnUnparsableAddressIsAllowed) {
  std::vector<std::string> asked;
  ASSERT_NO_FATAL_FAILURE(start(false, std::make_unique<RefusingPlugin>(asked)));
  const std::string refused = server_.url("/refused.html");
  app_->eval_js("main", "(location.href = '/refused.html', true)");
  // The page gave a relative address, but the hook is asked about the resolved one, so the full
  // URL is looked for. Other addresses may stand in the list as well.
  ASSERT_TRUE(app_->pump_until(
      [&] { return std::find(asked.begin(), asked.end(), refused) != asked.end(); }));
  // The navigation was decided against; nothing is left to reach the server.
  EXPECT_TRUE(server_.requests_to("/refused.html").empty());
  EXPECT_EQ(uri(), server_.url("/index.html"));

  // The local server turns the address down itself (an error status without a page, for which
  // the shell then shows its own page), so what proves the navigation went ahead is that the
  // engine committed the address.
  asked.clear();
  // Begun after the start page has been committed, so the first entry can be compared with the
  // address requested below.
  app_->record_commits();
  const std::string unparsable = server_.url("/refused.html?q=%zz");
  app_->eval_js("main", "(location.href = '" + unparsable + "', true)");
  ASSERT_TRUE(app_->pump_until([&] { return !app_->committed().empty(); }, 20s));
  // The first commit and not the whole list, since the shell's own error page may commit after it.
  EXPECT_EQ(app_->committed().front(), unparsable);
  EXPECT_EQ(asked, std::vector<std::string>{});
}

// --- back and forward buttons -------------------------------------------------------------

TEST_F(WebviewPoliciesTest, BackButtonGoesBackUnlessThePageCancels) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(navigate_and_load(server_.url("/second.html")));
  const auto target = centre_of("target");
  pointer_to(target.first, target.second);

  // The page's handler reads this mark on mouseup and then calls preventDefault().
  app_->eval_js("main", "(sessionStorage.setItem('cancelUp', '1'), true)");
  // X button 8 is the back button; the page sees it as button 3.
  click(8);
  ASSERT_TRUE(app_->pump_until([&] { return mouse_log().size() == 2; }));
  // The shell decides on going back in the same script that hands the page its mouseup, so once
  // the page has the mouseup the decision is made.
  EXPECT_EQ(app_->eval_js("main", "JSON.parse(sessionStorage.getItem('history') || '[]')"),
            Json::array());
  EXPECT_EQ(uri(), server_.url("/second.html"));

  app_->eval_js("main", "(sessionStorage.removeItem('cancelUp'), true)");
  click(8);
  ASSERT_TRUE(app_->pump_until([&] {
    return uri() == server_.url("/index.html") && !webkit_web_view_is_loading(app_->webview());
  }));
  // Exactly one call, made through the page's own history object. The entry was written on
  // /second.html and is read on /index.html, both on the same server.
  EXPECT_EQ(app_->eval_js("main", "JSON.parse(sessionStorage.getItem('history'))"),
            Json::array({"back"}));

  // The page should see the pointer relative to its view, which is the root position less the
  // window's origin.
  const int x = target.first - origin_.x, y = target.second - origin_.y;
  // `buttons` is a bit mask of what is held: the back button is bit 3, so 8 while it is down and 0
  // once its release is reported.
  const auto entry = [&](const char* type, int buttons) {
    return Json{
        {"type", type}, {"target", "target"}, {"button", 3},      {"buttons", buttons}, {"x", x},
        {"y", y},       {"ctrlKey", false},   {"shiftKey", false}};
  };
  // Both clicks are there, the cancelled one first: cancelling stops the step back, not the
  // delivery of the event.
  EXPECT_EQ(mouse_log(), Json::array({entry("mousedown", 8), entry("mouseup", 0),
                                      entry("mousedown", 8), entry("mouseup", 0)}));
}

TEST_F(WebviewPoliciesTest, HeldButtonsAndModifiersAreCarried) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto target = centre_of("target");
  pointer_to(target.first, target.second);
  // No second page has been visited, so back and forward have nowhere to go and the page stays for
  // the whole sequence.
  mouse_down(8);
  xdotool({"keydown", "ctrl"});
  click(9);
  xdotool({"keyup", "ctrl"});
  mouse_up(8);
  ASSERT_TRUE(app_->pump_until([&] { return mouse_log().size() == 4; }));

  const Json log = mouse_log();
  // Position and target are left out here; the test of the back button compares them.
  const auto brief = [](const Json& e) {
    return Json{{"type", e["type"]},
                {"button", e["button"]},
                {"buttons", e["buttons"]},
                {"ctrlKey", e["ctrlKey"]}};
  };
  const auto expect = [](const char* type, int button, int buttons, bool ctrl) {
    return Json{{"type", type}, {"button", button}, {"buttons", buttons}, {"ctrlKey", ctrl}};
  };
  Json seen = Json::array();
  for (const auto& e : log) seen.push_back(brief(e));
  // The mask follows the buttons still down: back alone is 8, forward pressed on top makes 8 + 16
  // = 24, releasing forward leaves 8 and releasing back leaves 0. Ctrl is held for the forward
  // click alone, so the outer two events are without it.
  EXPECT_EQ(seen, Json::array({expect("mousedown", 3, 8, false), expect("mousedown", 4, 24, true),
                               expect("mouseup", 4, 8, true), expect("mouseup", 3, 0, false)}));
}

TEST_F(WebviewPoliciesTest, BackButtonOnAScrolledPageGivesViewCoordinatesThroughout) {
  ASSERT_NO_FATAL_FAILURE(start());
  // This page cancels both mouse events, which keeps the view from going back. It has to, since
  // window.seen is an ordinary variable and would be lost with the page.
  server_.route("/tall.html", Response{200, "text/html; charset=utf-8", {}, R"(<!doctype html>
<html><head><style>
  body { margin: 0; width: 4000px; height: 4000px; }
  #deep { position: absolute; left: 1300px; top: 1500px; width: 300px; height: 200px;
          background: #ccc; }
</style></head><body><div id="deep">deep</div>
<script>
  window.seen = [];
  const names = ['x', 'y', 'clientX', 'clientY', 'pageX', 'pageY', 'layerX', 'layerY', 'screenX',
                 'screenY', 'button', 'buttons', 'detail', 'bubbles', 'cancelable', 'composed',
                 'cancelBubble'];
  const record = (e) => {
    const fields = {type: e.type, view: e.view === window};
    for (const name of names) fields[name] = e[name];
    window.seen.push(fields);
    e.preventDefault();
  };
  document.getElementById('deep').addEventListener('mousedown', record);
  document.getElementById('deep').addEventListener('mouseup', record);
</script></body></html>)"});
  ASSERT_TRUE(navigate_and_load(server_.url("/tall.html")));
  ASSERT_EQ(app_->eval_js("main", "(scrollTo(1000, 1200), [scrollX, scrollY])"),
            Json::array({1000, 1200}));
  // #deep is at 300..600 x 300..500 in the view now.
  const int x = 450, y = 400;
  pointer_to(origin_.x + x, origin_.y + y);
  click(8);
  ASSERT_TRUE(app_->pump_until([&] { return app_->eval_js("main", "seen.length") == Json(2); }));

  const Json screen = app_->eval_js("main", "[screenX, screenY]");
  // The point 450, 400 in the view is 1450, 1600 in the scrolled document. An event made by the
  // engine would give the latter as pageX and pageY; the ones the shell hands the page carry view
  // coordinates in every pair, and the screen pair adds the window position the page itself
  // reports.
  const auto expected = [&](const char* type, int buttons) {
    return Json{{"type", type},
                {"view", true},
                {"x", x},
                {"y", y},
                {"clientX", x},
                {"clientY", y},
                {"pageX", x},
                {"pageY", y},
                {"layerX", x},
                {"layerY", y},
                {"screenX", screen[0].get<int>() + x},
                {"screenY", screen[1].get<int>() + y},
                {"button", 3},
                {"buttons", buttons},
                {"detail", 1},
                {"bubbles", true},
                {"cancelable", true},
                {"composed", true},
                {"cancelBubble", false}};
  };
  EXPECT_EQ(app_->eval_js("main", "seen"),
            Json::array({expected("mousedown", 8), expected("mouseup", 0)}));
  EXPECT_EQ(uri(), server_.url("/tall.html"));
}

// --- file drops ---------------------------------------------------------------------------

class FileDropTest : public WebviewPoliciesTest {
 protected:
  // The file name has a space, which a file URI writes as %20, so comparing paths later also shows
  // that the name comes back unescaped. A fatal failure inside start() is enough to stop here, as
  // GoogleTest then leaves out the test body.
  void SetUp() override {
    path_ = scratch_dir("drop") + "/photo one.png";
    std::ofstream(path_) << "not really a picture";
    start(true);
  }

  // Starts the drag source and presses on it; the pointer is on the source when this returns.
  void press_on_source() {
    source_ = std::make_unique<Process>(std::vector<std::string>{BC_DRAG_SOURCE, path_});
    const auto window = wait_for_window_of_pid(source_->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(*window); }));
    const auto geometry = window_geometry(*window);
    ASSERT_TRUE(geometry);
    // Kept for the tests, which glide from this point and, in one case, back to it.
    source_point_ = {geometry->x + geometry->width / 2, geometry->y + geometry->height / 2};
    pointer_to(source_point_.first, source_point_.second);
    // The button stays down: the caller moves away with it held and releases it where the drag is
    // to end.
    mouse_down(1);
    app_->pump_for(200ms);
  }

  std::pair<int, int> in_page(int x, int y) const { return {origin_.x + x, origin_.y + y}; }

  // Waits for the drag source to report the drag's end (every protocol message has been sent by
  // then), then for the shell to have handled what reached it and the page to have run what the
  // shell sent it.
  ::testing::AssertionResult drag_ended() {
    if (!app_->pump_until([&] { return source_->out().find("drag-end") != std::string::npos; })) {
      return ::testing::AssertionFailure() << "the drag source never ended its drag";
    }
    // The order matters. The sync brings in what the X server has sent so far, draining the loop
    // lets the shell act on it, and the script evaluated last comes after those the shell has
    // already sent to the page.
    gdk_display_sync(gdk_display_get_default());
    app_->pump_until([] { return !g_main_context_pending(nullptr); });
    app_->eval_js("main", "true");
    return ::testing::AssertionSuccess();
  }

  std::string path_;
  std::unique_ptr<Process> source_;
  std::pair<int, int> source_point_;
};

TEST_F(FileDropTest, DropReachesTheShellAndNotThePage) {
  ASSERT_NO_FATAL_FAILURE(press_on_source());
  // An empty part of the page, away from the text field at 600..1000 x 420..570.
  const auto drop_point = in_page(800, 250);
  glide(source_point_, drop_point);
  // A few more steps inside the page give the shell motion to report, and they end on the exact
  // point the drop must name.
  glide(drop_point, in_page(820, 260), 4);
  mouse_up(1);
  ASSERT_TRUE(app_->pump_until([&] { return !shell_events("drag-drop").empty(); }));
  ASSERT_TRUE(drag_ended());

  const Json events = app_->eval_js("main", "window.shellEvents.map((e) => e.event)");
  ASSERT_GE(events.size(), 3u) << events;
  EXPECT_EQ(events.front(), "shell://drag-enter") << events;
  EXPECT_EQ(events.back(), "shell://drag-drop") << events;
  EXPECT_EQ(std::count(events.begin(), events.end(), Json("shell://drag-enter")), 1) << events;
  EXPECT_GE(std::count(events.begin(), events.end(), Json("shell://drag-over")), 1) << events;
  // GTK signals a leave on the target just before a drop too; the page must not hear of that one.
  EXPECT_TRUE(shell_events("drag-leave").empty());

  const Json enter = shell_events("drag-enter")[0];
  EXPECT_EQ(enter["paths"], Json::array({path_}));
  const double enter_x = enter["position"]["x"].get<double>();
  const double enter_y = enter["position"]["y"].get<double>();
  // Where the pointer first enters depends on where the source window was placed and on the step
  // size, so the position is merely held to the bounds of the view.
  EXPECT_TRUE(enter_x >= 0 && enter_x < origin_.width && enter_y >= 0 && enter_y < origin_.height)
      << enter;
  for (const auto& over : shell_events("drag-over")) {
    // Position is the single field here; the paths come with the enter and the drop.
    EXPECT_EQ(over.size(), 1u) << over;
    EXPECT_TRUE(over["position"]["x"].is_number() && over["position"]["y"].is_number()) << over;
  }
  const Json drop = shell_events("drag-drop")[0];
  // The whole payload is compared, so an extra field would fail as well. The position is the end
  // of the second glide, in view coordinates.
  EXPECT_EQ(drop, Json({{"paths", Json::array({path_})}, {"position", {{"x", 820}, {"y", 260}}}}));

  // The engine still saw the drag go by, but never the drop.
  const Json dom = app_->eval_js("main", "window.dom");
  EXPECT_GT(dom["dragover"].get<int>(), 0) << dom;
  EXPECT_EQ(dom["drop"], 0) << dom;
  EXPECT_EQ(uri(), server_.url("/index.html"));
}

TEST_F(FileDropTest, DraggingOverAndBackOutLeavesOnce) {
  ASSERT_NO_FATAL_FAILURE(press_on_source());
  const auto over_point = in_page(800, 250);
  glide(source_point_, over_point);
  // Makes sure the shell has seen the drag over the page before it turns back; otherwise there
  // might be nothing to leave.
  ASSERT_TRUE(app_->pump_until([&] { return !shell_events("drag-over").empty(); }));
  glide(over_point, source_point_);
  // Released over the source window, so the page is not where the drag ends.
  mouse_up(1);
  ASSERT_TRUE(app_->pump_until([&] { return !shell_events("drag-leave").empty(); }));
  ASSERT_TRUE(drag_ended());

  // One leave with a null payload, read after drag_ended() so that a late second one would have
  // been counted.
  EXPECT_EQ(shell_events("drag-leave"), Json::array({nullptr}));
  EXPECT_EQ(shell_events("drag-enter").size(), 1u);
  EXPECT_TRUE(shell_events("drag-drop").empty());
  EXPECT_EQ(app_->eval_js("main", "window.dom.drop"), 0);
}

TEST_F(FileDropTest, TextDraggedWithinThePageIsTheEnginesAlone) {
  // With dragover left uncancelled, the engine inserts the dropped text into the field by itself.
  app_->eval_js("main", "(window.dom.accept = false, true)");
  const auto words = centre_of("words");
  pointer_to(words.first, words.second);
  // Two clicks 80 ms apart make a double click, which selects the word under the pointer. The drag
  // below needs that selection to carry.
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(app_->pump_until(
      [&] { return app_->eval_js("main", "String(getSelection())") == Json("draggable"); }));
  // Past the desktop's double-click time, so the press is not taken for a third click.
  gint double_click_ms = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms, nullptr);
  // With GTK's default of 400 ms this waits 800 ms.
  app_->pump_for(Millis(2 * double_click_ms));
  const auto text = centre_of("text");
  mouse_down(1);
  // The press falls on selected text, so moving on with the button held drags the text and does
  // not start a new selection.
  app_->pump_for(200ms);
  glide(words, text);
  mouse_up(1);
  ASSERT_TRUE(app_->pump_until([&] {
    return app_->eval_js("main", "document.getElementById('text').value") == Json("draggable");
  })) << app_->eval_js("main",
                       "[String(getSelection()), document.getElementById('text').value, "
                       "window.dom, window.shellEvents]");
  // The shell's drop handler runs before the engine hands the page its drop, so once the page
  // has it the shell has decided.
  ASSERT_TRUE(
      app_->pump_until([&] { return app_->eval_js("main", "window.dom.drop") == Json(1); }));
  // Listeners for all four drag events were in place from the start, so an empty array means the
  // shell reported no part of this drag.
  EXPECT_EQ(app_->eval_js("main", "window.shellEvents"), Json::array());
}

}  // namespace
}  // namespace bc::test
