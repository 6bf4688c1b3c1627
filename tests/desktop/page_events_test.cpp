// Window events reach a page that is granted a listener, with their payloads in physical pixels:
// moving, resizing, focus, the theme, and the window's end.
#include <gtest/gtest.h>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// The page keeps every shell event it hears; the window's end it reports to the server at once,
// with a synchronous request, because the page goes with the window.
constexpr const char* kPage = R"(<!doctype html>
<html><body style="margin:0">
<script>
  window.heard = [];
  window.listenTo = async (names) => {
    for (const name of names) {
      await window.__SHELL__.event.listen('shell://' + name, (e) => {
        window.heard.push({event: e.event, payload: e.payload});
        if (name === 'destroyed') {
          const request = new XMLHttpRequest();
          request.open('POST', '/heard', false);
          request.send(JSON.stringify({event: e.event, payload: e.payload}));
        }
      });
    }
    return true;
  };
</script>
</body></html>)";

class PageEventsTest : public ::testing::Test {
 protected:
  void start() {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    server_.route("/heard", Response{204, "text/plain", {}, ""});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    options.configure = [](ConfigRecord& config) { grant_locally(config, "plugin:event|listen"); };
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
    const auto windows = windows_named("Brightcaster");
    ASSERT_EQ(windows.size(), 1u);
    xid_ = windows.front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
  }

  void listen_to(const std::string& names) {
    ASSERT_EQ(app_->eval_js("main", "listenTo(" + names + ")"), Json(true));
  }

  // The payloads the page heard for one event, in order.
  Json heard(const std::string& event) {
    return app_->eval_js(
        "main", "heard.filter((e) => e.event === 'shell://" + event + "').map((e) => e.payload)");
  }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
};

TEST_F(PageEventsTest, ClosingTellsThePageItsWindowIsDestroyed) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(listen_to("['destroyed']"));
  app_->app().close_window("main");
  EXPECT_EQ(app_->window(), nullptr);
  // No window is left, so the loop ends; the page's report travels on by itself.
  EXPECT_TRUE(app_->pump_until([&] { return app_->ended(); }));
  ASSERT_TRUE(pump_until([&] { return !server_.requests_to("/heard").empty(); }));
  EXPECT_EQ(server_.requests_to("/heard")[0].body,
            R"({"event":"shell://destroyed","payload":null})");
}

// The payloads are in physical pixels: what the X server reports, at scale 1 and at scale 2.
class PageEventsAtScaleTest : public PageEventsTest, public ::testing::WithParamInterface<int> {};

TEST_P(PageEventsAtScaleTest, MoveResizeFocusAndThemeReachThePage) {
  const int scale = GetParam();
  g_setenv("GDK_SCALE", std::to_string(scale).c_str(), TRUE);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(gtk_widget_get_scale_factor(GTK_WIDGET(app_->window()->window)), scale);
  ASSERT_NO_FATAL_FAILURE(listen_to("['move', 'resize', 'focus', 'blur', 'theme-changed']"));
  const auto last = [&](const std::string& event) {
    const Json all = heard(event);
    return all.empty() ? Json() : all.back();
  };

  // Physical pixels: the numbers xdotool and xwininfo speak.
  const std::string id = std::to_string(xid_);
  ASSERT_EQ(run_command({"xdotool", "windowsize", "--sync", id, "1900", "1250"}).status, 0);
  ASSERT_EQ(run_command({"xdotool", "windowmove", "--sync", id, "100", "60"}).status, 0);
  EXPECT_TRUE(app_->pump_until([&] {
    return last("resize") == Json({{"width", 1900}, {"height", 1250}}) &&
           last("move") == Json({{"x", 100}, {"y", 60}});
  })) << "move "
      << last("move") << ", resize " << last("resize");
  EXPECT_EQ(window_geometry(xid_), (Geometry{100, 60, 1900, 1250}));

  // Another window takes the focus and gives it back.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "other");
  gtk_widget_show(other);
  ASSERT_TRUE(app_->pump_until([&] { return !windows_named("other").empty(); }));
  const std::string other_id = std::to_string(windows_named("other").front());
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", other_id}).status, 0);
  EXPECT_TRUE(app_->pump_until([&] { return heard("blur").size() == 1; }));
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", id}).status, 0);
  EXPECT_TRUE(app_->pump_until([&] { return !heard("focus").empty(); }));
  EXPECT_EQ(heard("blur"), Json::array({nullptr}));
  gtk_widget_destroy(other);

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_TRUE(app_->pump_until([&] { return heard("theme-changed").size() == 2; }));
  EXPECT_EQ(heard("theme-changed"), Json::array({"dark", "light"}));
}

INSTANTIATE_TEST_SUITE_P(Scale, PageEventsAtScaleTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace bc::test
