// The window's own keys, pressed for real: back and forward through the view's history (and on
// the shell's own page, its way back), find in page with the shell's find bar, the print dialog,
// and Ctrl+Q and Ctrl+W closing the window as the window manager's close does. The page sees
// none of these keys.
#include <gtest/gtest.h>

#include <string>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"
#include "window_state/window_state_plugin.hpp"

namespace bc::test {
namespace {

constexpr char kIdentifier[] = "com.kestrelway.trendcraft.desktop";
constexpr char kStateFile[] = ".window-state.json";

// Every key the page sees, kept across its loads in the page's session storage.
constexpr const char* kKeyLog = R"(<script>
  addEventListener('keydown', (e) => {
    if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
    sessionStorage.setItem('keys', (sessionStorage.getItem('keys') || '') + e.key + ' ');
  });
</script>)";

std::string page(const std::string& body) {
  return std::string("<!doctype html><html><body style=\"margin:0\">") + body + kKeyLog +
         "</body></html>";
}

class WindowKeysTest : public ::testing::Test {
 protected:
  void start(const std::string& body, std::function<void(ConfigRecord&)> configure = {}) {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, page(body)});
    other_.route("/other.html",
                 Response{200, "text/html; charset=utf-8", {}, page("<p>another site</p>")});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    options.configure = std::move(configure);
    if (with_window_state_) {
      options.plugins.push_back(std::make_unique<WindowStatePlugin>(63u, kStateFile, kIdentifier));
    }
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
    const auto windows = windows_named("Brightcaster");
    ASSERT_EQ(windows.size(), 1u);
    xid_ = windows.front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
    ASSERT_TRUE(app_->pump_until([&] { return gtk_window_is_active(app_->window()->window); }));
  }

  std::string uri() {
    const char* uri = webkit_web_view_get_uri(app_->webview());
    return uri ? uri : "";
  }
  bool shows(const std::string& url) {
    return uri() == url && !webkit_web_view_is_loading(app_->webview());
  }
  Json keys_seen() { return app_->eval_js("main", "sessionStorage.getItem('keys')"); }

  bool with_window_state_ = false;
  LocalServer server_;
  LocalServer other_;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
};

TEST_F(WindowKeysTest, BackAndForwardKeysMoveThroughTheHistory) {
  ASSERT_NO_FATAL_FAILURE(
      start("<a id=\"away\" href=\"" + other_.url("/other.html") + "\">away</a>"));
  const std::string first = server_.url("/index.html");
  const std::string second = other_.url("/other.html");
  app_->eval_js("main", "(document.getElementById('away').click(), true)");
  ASSERT_TRUE(app_->pump_until([&] { return shows(second); }));
  struct Case {
    const char* keys;
    const std::string& lands_on;
  };
  for (const Case& c : {Case{"alt+Left", first}, Case{"alt+Right", second}, Case{"XF86Back", first},
                        Case{"XF86Forward", second}}) {
    SCOPED_TRACE(c.keys);
    key(c.keys);
    EXPECT_TRUE(app_->pump_until([&] { return shows(c.lands_on); })) << "at " << uri();
  }
  // Nowhere further to go: the key is still the window's, and nothing moves.
  key("alt+Right");
  app_->pump_for(500ms);
  EXPECT_TRUE(shows(second));
  // Neither site saw a key of them.
  EXPECT_EQ(keys_seen(), Json(nullptr));
  key("alt+Left");
  ASSERT_TRUE(app_->pump_until([&] { return shows(first); }));
  EXPECT_EQ(keys_seen(), Json(nullptr));
}

TEST_F(WindowKeysTest, OnTheShellsPageBackGoesToTheService) {
  ASSERT_NO_FATAL_FAILURE(start("<p>service</p>"));
  // Another site that cannot be reached: the shell's page offers the way back to the service.
  std::string unreachable;
  {
    LocalServer gone;
    unreachable = gone.url("/");
  }
  app_->record_commits();
  for (const char* keys : {"alt+Left", "XF86Back"}) {
    SCOPED_TRACE(keys);
    webkit_web_view_load_uri(app_->webview(), unreachable.c_str());
    ASSERT_TRUE(app_->pump_until([&] {
      try {
        return app_->eval_js("main",
                             "location.origin === 'shell://localhost' && "
                             "document.readyState === 'complete' && "
                             "!!document.getElementById('home')",
                             1s) == Json(true);
      } catch (const std::exception&) {
        return false;
      }
    }));
    // Other keys, and these with other modifiers, are not the way back.
    app_->eval_js(
        "main",
        "(window.seen = [], addEventListener('keydown', (e) => { if (!['Control', 'Shift', "
        "'Alt', 'Meta'].includes(e.key)) seen.push(e.key); }), true)");
    for (const char* other : {"k", "Left", "shift+XF86Back", "ctrl+Left"}) {
      key(other);
    }
    ASSERT_TRUE(app_->pump_until([&] { return app_->eval_js("main", "seen.length") == Json(4); }))
        << app_->eval_js("main", "seen");
    EXPECT_EQ(app_->eval_js("main", "document.getElementById('home').textContent"),
              "Back to Plovex");
    const std::size_t before = app_->committed().size();
    key(keys);
    EXPECT_TRUE(app_->pump_until([&] { return shows(server_.url("/index.html")); }))
        << "at " << uri();
    // Loaded once, by the page's way back.
    EXPECT_EQ(std::vector<std::string>(app_->committed().begin() + before, app_->committed().end()),
              std::vector<std::string>{server_.url("/index.html")});
  }
}

// The bar's text field and count, found by name in the window.
GtkWidget* named(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) {
    found = named(GTK_WIDGET(child->data), name);
  }
  g_list_free(children);
  return found;
}

TEST_F(WindowKeysTest, FindBarFindsMarksAndStepsWithoutThePageSeeingAKey) {
  const std::string spacer = "<div style=\"height:3000px\"></div>";
  ASSERT_NO_FATAL_FAILURE(start("<p>top</p>" + spacer + "<p>a needle here</p>" + spacer +
                                "<p>NEEDLE again</p>" + spacer + "<p>the last Needle</p>" +
                                spacer));
  GtkWidget* window = GTK_WIDGET(app_->window()->window);
  GtkWidget* bar = named(window, "bc-find-bar");
  GtkWidget* text = named(window, "bc-find-text");
  GtkWidget* count = named(window, "bc-find-count");
  ASSERT_TRUE(bar && text && count);
  EXPECT_FALSE(gtk_widget_get_mapped(bar));

  key("ctrl+f");
  ASSERT_TRUE(
      app_->pump_until([&] { return gtk_widget_get_mapped(bar) && gtk_widget_has_focus(text); }));
  // Over the bottom of the page's content, away from a title bar at its top.
  const auto bar_top = [&] {
    int x = 0, y = -1;
    gtk_widget_translate_coordinates(bar, window, 0, 0, &x, &y);
    return y;
  };
  EXPECT_TRUE(app_->pump_until([&] {
    return bar_top() > gtk_widget_get_allocated_height(window) / 2;
  })) << bar_top();

  ASSERT_EQ(run_command({"xdotool", "type", "--delay", "30", "needle"}).status, 0);
  ASSERT_TRUE(app_->pump_until([&] {
    return std::string(gtk_label_get_text(GTK_LABEL(count))) == "3 matches";
  })) << gtk_label_get_text(GTK_LABEL(count));
  const auto scrolled = [&] { return app_->eval_js("main", "scrollY").get<double>(); };
  const auto selected = [&] { return app_->eval_js("main", "String(getSelection())"); };
  ASSERT_TRUE(app_->pump_until([&] { return scrolled() > 2000; })) << scrolled();
  const double at_first = scrolled();

  struct Step {
    const char* keys;
    const char* match;
    bool further;
  };
  double at = at_first;
  for (const Step& s :
       {Step{"Return", "NEEDLE", true}, Step{"ctrl+g", "Needle", true},
        Step{"shift+Return", "NEEDLE", false}, Step{"ctrl+shift+g", "needle", false}}) {
    SCOPED_TRACE(s.keys);
    key(s.keys);
    EXPECT_TRUE(app_->pump_until([&] { return selected() == s.match; })) << selected();
    EXPECT_TRUE(s.further ? scrolled() > at : scrolled() < at) << scrolled() << " from " << at;
    at = scrolled();
  }
  // Wrapping around: back from the first match is the last.
  key("shift+Return");
  EXPECT_TRUE(app_->pump_until([&] { return selected() == "Needle"; })) << selected();

  ASSERT_EQ(run_command({"xdotool", "type", "--delay", "30", "xyz"}).status, 0);
  EXPECT_TRUE(app_->pump_until([&] {
    return std::string(gtk_label_get_text(GTK_LABEL(count))) == "No matches";
  })) << gtk_label_get_text(GTK_LABEL(count));
  EXPECT_EQ(keys_seen(), Json(nullptr));

  // Escape closes the bar and the page has the focus again: its next key arrives.
  key("Escape");
  ASSERT_TRUE(app_->pump_until([&] { return !gtk_widget_get_mapped(bar); }));
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(app_->webview())));
  key("k");
  EXPECT_TRUE(app_->pump_until([&] { return keys_seen() == Json("k "); })) << keys_seen();
}

TEST_F(WindowKeysTest, CtrlPOpensThePrintDialogForTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start("<p id=\"text\">to print</p>"));
  // The dialog runs a loop of its own until it is answered: a check from inside that loop finds
  // it, notes whom it belongs to and cancels it.
  struct Seen {
    GtkWindow* main = nullptr;
    bool found = false;
    bool transient = false;
  } seen{app_->window()->window};
  const guint watch = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* watched = static_cast<Seen*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
          auto* window = GTK_WINDOW(item->data);
          if (g_strcmp0(G_OBJECT_TYPE_NAME(window), "GtkPrintUnixDialog") != 0 ||
              !gtk_widget_get_mapped(GTK_WIDGET(window))) {
            continue;
          }
          watched->found = true;
          watched->transient = gtk_window_get_transient_for(window) == watched->main;
          gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        }
        g_list_free(toplevels);
        return watched->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &seen);
  key("ctrl+p");
  const bool found = app_->pump_until([&] { return seen.found; }, 20s);
  if (!found) g_source_remove(watch);
  ASSERT_TRUE(found);
  EXPECT_TRUE(seen.transient);
  // Cancelled, the window goes on as before.
  app_->pump_for(300ms);
  EXPECT_FALSE(app_->ended());
  EXPECT_EQ(app_->eval_js("main", "document.getElementById('text').textContent"), "to print");
  EXPECT_EQ(keys_seen(), Json(nullptr));
}

class CloseKeysTest : public WindowKeysTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { with_window_state_ = true; }
};

TEST_P(CloseKeysTest, EndsTheProgramAsTheWindowManagersCloseDoes) {
  ASSERT_NO_FATAL_FAILURE(start("<p>closing</p>"));
  const std::string state =
      std::string(g_get_user_config_dir()) + "/" + kIdentifier + "/" + kStateFile;
  ASSERT_FALSE(g_file_test(state.c_str(), G_FILE_TEST_EXISTS));
  key(GetParam());
  ASSERT_TRUE(app_->pump_until([&] { return app_->ended(); }));
  EXPECT_EQ(app_->finish(), 0);
  EXPECT_NE(read_file(state).find("\"main\""), std::string::npos);
}

// The window manager's close tells a page that listens for it, and leaves the window open.
TEST_F(WindowKeysTest, ACloseKeyIsKeptFromClosingByAPageThatListens) {
  ASSERT_NO_FATAL_FAILURE(start("<p>listening</p>", [](ConfigRecord& config) {
    grant_locally(config, "plugin:event|listen");
  }));
  app_->eval_js("main",
                "window.__SHELL__.event.listen('shell://close-requested', e => { "
                "window.closeRequests = (window.closeRequests || 0) + 1; }).then(() => true)");
  for (const char* keys : {"ctrl+q", "ctrl+w"}) {
    SCOPED_TRACE(keys);
    const Json before = app_->eval_js("main", "window.closeRequests || 0");
    key(keys);
    ASSERT_TRUE(app_->pump_until([&] {
      return app_->eval_js("main", "window.closeRequests || 0").get<int>() == before.get<int>() + 1;
    }));
    EXPECT_FALSE(app_->ended());
    EXPECT_TRUE(is_viewable(xid_));
  }
  EXPECT_EQ(keys_seen(), Json(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Keys, CloseKeysTest, ::testing::Values("ctrl+q", "ctrl+w"),
                         [](const auto& param) { return std::string(param.param).substr(5); });

}  // namespace
}  // namespace bc::test
