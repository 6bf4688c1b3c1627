// Notifications from the service's page: the user is asked once with a dialog of the program's
// own, a real click on Allow grants it, what the page shows reaches the desktop's notification
// service, a click there comes back to the page, and the answer holds after a restart. Pages of
// other sites are refused without asking.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "desktop.hpp"
#include "fake_notifications.hpp"
#include "local_server.hpp"
#include "test_app.hpp"
#include "webview/page/logic/permission_answers.hpp"

namespace bc::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><body style="margin:0">
<button id="ask" style="position:absolute;left:100px;top:100px;width:200px;height:60px">ask</button>
<button id="locate" style="position:absolute;left:100px;top:200px;width:200px;height:60px">locate</button>
<script>
  window.permissionAtLoad = Notification.permission;
  window.answers = [];
  window.clicks = 0;
  // The outcome of each location request: "position", or the error's code (1: refused).
  window.located = [];
  document.getElementById('locate').addEventListener('click', () => {
    navigator.geolocation.getCurrentPosition(() => window.located.push('position'),
                                             (error) => window.located.push(error.code),
                                             {timeout: 5000});
  });
  document.getElementById('ask').addEventListener('click', async () => {
    const answer = await Notification.requestPermission();
    window.answers.push(answer);
    if (answer === 'granted') {
      const shown = new Notification('Post published', {body: 'Your scheduled post went out'});
      shown.onclick = () => { window.clicks++; };
    }
  });
</script>
</body></html>)";

// The restarted program is this test program once more, in a process of its own that runs only
// the case that started it: it finds the first run's page address here and plays the second run.
constexpr const char* kRestartedAt = "BC_NOTIFICATION_RESTARTED_AT";

class NotificationPermissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_getenv(kRestartedAt)) return;
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    other_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    notifications_ = std::make_unique<FakeNotifications>();
    ASSERT_TRUE(pump_until([&] { return notifications_->owned(); }));
  }

  void start(const std::string& url = "") {
    TestAppOptions options;
    options.start_url = url.empty() ? server_.url("/index.html") : url;
    app_ = std::make_unique<TestApp>(std::move(options));
    const Status started = app_->start();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(app_->wait_for_load());
    const auto windows = windows_named("Brightcaster");
    ASSERT_EQ(windows.size(), 1u);
    xid_ = windows.front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
    hook_signal_ = g_signal_lookup("permission-request", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(
        hook_signal_, 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
          ++*static_cast<unsigned*>(data);
          return TRUE;
        },
        &requests_seen_, nullptr);
  }

  void TearDown() override {
    if (hook_ != 0) g_signal_remove_emission_hook(hook_signal_, hook_);
  }

  // The answers file in this user's data directory.
  std::string answers_path() {
    return answers_file(std::string(g_get_user_data_dir()) + "/" + app_->app().config().identifier);
  }

  // This case once more, in a process of its own with the same user's directories, playing its
  // second run; null when this program cannot be found.
  std::unique_ptr<Process> restart_this_case() {
    GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
    if (!self) return nullptr;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::make_unique<Process>(
        std::vector<std::string>{self.get(), std::string("--gtest_filter=") +
                                                 info->test_suite_name() + "." + info->name()},
        std::map<std::string, std::string>{{kRestartedAt, server_.url("/index.html")}});
  }

  std::size_t answer_count() {
    return app_->eval_js("main", "window.answers.length").get<std::size_t>();
  }
  Json last_answer() { return app_->eval_js("main", "window.answers.at(-1)"); }
  Json located() { return app_->eval_js("main", "window.located"); }

  // Presses "ask" until the request reaches the shell (the web view's permission request);
  // whether it did. Now and then the engine takes a real click in a fresh page for no user
  // gesture ("Notification prompting can only be done from a user gesture.") and refuses every
  // request of that page without a word to the shell, which shows nothing about the shell: the
  // page asks again, and after five such refusals the page is loaded anew.
  bool ask_the_shell(const std::string& button = "ask") {
    const auto count = [&] { return button == "ask" ? answer_count() : located().size(); };
    for (int load = 0; load < 3; ++load) {
      if (load > 0) {
        webkit_web_view_reload(app_->webview());
        if (!app_->wait_for_load()) return false;
        std::cerr << "ask_the_shell: reloaded after the engine refused by itself\n";
      }
      for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned requests = requests_seen_;
        const std::size_t answered = count();
        click_element(button);
        if (!app_->pump_until([&] { return requests_seen_ > requests || count() > answered; })) {
          return false;
        }
        if (requests_seen_ > requests) return true;
      }
    }
    return false;
  }

  // A real press on a page element, at its centre.
  void click_element(const std::string& id) {
    const Json rect = app_->eval_js(
        "main",
        "(() => { const r = document.getElementById('" + id +
            "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    const auto origin = window_geometry(xid_);
    ASSERT_TRUE(origin);
    point_at(origin->x + static_cast<int>(rect[0].get<double>()),
             origin->y + static_cast<int>(rect[1].get<double>()));
    click(1);
  }

  // Moves the pointer there; a synchronous move to where it already is would wait for a motion
  // that never comes.
  void point_at(int x, int y) {
    if (pointer_ != std::pair{x, y}) mouse_move(x, y);
    pointer_ = {x, y};
    app_->pump_for(100ms);
  }

  // The program's dialogs: its windows other than the main one.
  std::vector<GtkWindow*> dialogs() {
    std::vector<GtkWindow*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      auto* window = GTK_WINDOW(item->data);
      if (window != app_->window()->window && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
          GTK_IS_DIALOG(window)) {
        found.push_back(window);
      }
    }
    g_list_free(toplevels);
    return found;
  }

  bool is_shown(GtkWindow* dialog) {
    const auto shown = dialogs();
    return std::find(shown.begin(), shown.end(), dialog) != shown.end();
  }

  // Presses a dialog's button for real, at the place GTK drew it on the screen, until the
  // dialog goes: the window manager may still be placing a new dialog when the first press
  // comes, and a press that lands beside the button answers nothing.
  void press_dialog_button(GtkWindow* dialog, int response) {
    for (int attempt = 0; attempt < 5 && is_shown(dialog); ++attempt) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(app_->pump_until([&] { return gtk_widget_get_mapped(button); }));
      GtkAllocation allocation;
      gtk_widget_get_allocation(button, &allocation);
      int x = 0, y = 0;
      ASSERT_TRUE(gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), allocation.width / 2,
                                                   allocation.height / 2, &x, &y));
      int root_x = 0, root_y = 0;
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(dialog)), &root_x, &root_y);
      point_at(root_x + x, root_y + y);
      click(1);
      if (app_->pump_until([&] { return !is_shown(dialog); }, 3s)) return;
    }
    ASSERT_FALSE(is_shown(dialog)) << "the dialog stayed open after five presses";
  }

  std::string answers_file(const std::string& directory) {
    return directory + "/" + kPermissionAnswersFile;
  }

  std::unique_ptr<FakeNotifications> notifications_;
  LocalServer server_;
  LocalServer other_;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
  std::pair<int, int> pointer_{-1, -1};
  guint hook_signal_ = 0;
  gulong hook_ = 0;
  unsigned requests_seen_ = 0;
};

TEST_F(NotificationPermissionTest, AllowIsAskedOnceKeptAndInForceAfterARestart) {
  if (const char* url = g_getenv(kRestartedAt)) {
    ASSERT_NO_FATAL_FAILURE(start(url));
    EXPECT_EQ(app_->eval_js("main", "window.permissionAtLoad"), "granted");
    app_->eval_js("main",
                  "(new Notification('Welcome back').onclick = () => { window.clicks++; }, true)");
    EXPECT_TRUE(
        app_->pump_until([&] { return app_->eval_js("main", "window.clicks") == Json(1); }, 20s));
    EXPECT_TRUE(dialogs().empty());
    return;
  }
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(app_->eval_js("main", "window.permissionAtLoad"), "default");
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  GtkWindow* dialog = dialogs().front();
  EXPECT_EQ(gtk_window_get_transient_for(dialog), app_->window()->window);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(windows_named("Notifications").size(), 1u);
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialog, GTK_RESPONSE_ACCEPT));

  ASSERT_TRUE(app_->pump_until([&] { return notifications_->received().size() == 1; }));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(last_answer(), "granted");
  const RecordedNotification sent = notifications_->received()[0];
  EXPECT_EQ(sent.summary, "Post published");
  EXPECT_EQ(sent.body, "Your scheduled post went out");
  EXPECT_EQ(sent.app_name, "Brightcaster");

  // A click on the notification reaches the page.
  notifications_->invoke_action(sent.id, "default");
  EXPECT_TRUE(app_->pump_until([&] { return app_->eval_js("main", "window.clicks") == Json(1); }));

  // Asked again, the page gets the answer without a dialog.
  ASSERT_NO_FATAL_FAILURE(click_element("ask"));
  ASSERT_TRUE(app_->pump_until([&] { return notifications_->received().size() == 2; }));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(last_answer(), "granted");

  // The answer is kept in the data directory, for the page's origin.
  EXPECT_EQ(load_permission_answers(answers_path()),
            (PermissionAnswers{{{server_.origin(), PermissionKind::kNotifications}, true}}));

  // The program ends and starts again, with the same user's directories.
  app_.reset();
  const auto restarted = restart_this_case();
  ASSERT_TRUE(restarted);
  const std::size_t before = notifications_->received().size();
  bool clicked = false;
  ASSERT_TRUE(pump_until(
      [&] {
        const auto& received = notifications_->received();
        if (!clicked && received.size() > before) {
          EXPECT_EQ(received.back().summary, "Welcome back");
          notifications_->invoke_action(received.back().id, "default");
          clicked = true;
        }
        return !restarted->running();
      },
      60s));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(restarted->wait(1s), 0) << restarted->out() << restarted->err();
}

TEST_F(NotificationPermissionTest, ClosingTheDialogRefusesOnceAndKeepsNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  // Closed without a choice, as with Escape or the frame's close button.
  gtk_window_close(dialogs().front());
  ASSERT_TRUE(app_->pump_until([&] { return last_answer() == "denied"; }));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_TRUE(load_permission_answers(answers_path()).empty());

  // Nothing was kept: the next request asks again, and Don't allow is kept.
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  const std::size_t answered = answer_count();
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_REJECT));
  ASSERT_TRUE(app_->pump_until([&] { return answer_count() > answered; }));
  EXPECT_EQ(last_answer(), "denied");
  EXPECT_EQ(load_permission_answers(answers_path()),
            (PermissionAnswers{{{server_.origin(), PermissionKind::kNotifications}, false}}));
  EXPECT_TRUE(notifications_->received().empty());
}

TEST_F(NotificationPermissionTest, LocationIsAskedKeptAndGrantedAfterARestart) {
  const char* query = "navigator.permissions.query({name: 'geolocation'}).then((s) => s.state)";
  if (const char* url = g_getenv(kRestartedAt)) {
    ASSERT_NO_FATAL_FAILURE(start(url));
    EXPECT_EQ(app_->eval_js("main", query), "granted");
    ASSERT_TRUE(ask_the_shell("locate"));
    ASSERT_TRUE(app_->pump_until([&] { return located().size() == 1; }, 20s));
    EXPECT_NE(located()[0], Json(1));
    EXPECT_TRUE(dialogs().empty());
    return;
  }
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(app_->eval_js("main", query), "prompt");
  ASSERT_TRUE(ask_the_shell("locate"));
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  GtkWindow* dialog = dialogs().front();
  EXPECT_EQ(gtk_window_get_transient_for(dialog), app_->window()->window);
  EXPECT_EQ(windows_named("Location").size(), 1u);
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_STREQ(text, "Plovex wants to know your location");
  g_free(text);
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialog, GTK_RESPONSE_ACCEPT));
  // Allowed: whatever the machine knows of its place, the page is not refused.
  ASSERT_TRUE(app_->pump_until([&] { return !located().empty(); }, 20s));
  EXPECT_NE(located()[0], Json(1)) << located();
  EXPECT_EQ(app_->eval_js("main", query), "granted");

  EXPECT_EQ(load_permission_answers(answers_path()),
            (PermissionAnswers{{{server_.origin(), PermissionKind::kGeolocation}, true}}));

  app_.reset();
  const auto restarted = restart_this_case();
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(pump_until([&] { return !restarted->running(); }, 60s));
  EXPECT_EQ(restarted->wait(1s), 0) << restarted->out() << restarted->err();
}

TEST_F(NotificationPermissionTest, ALineDeletedWhileRunningStaysDeletedAfterTheNextAnswer) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string path = answers_path();
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_ACCEPT));
  ASSERT_TRUE(app_->pump_until([&] { return !load_permission_answers(path).empty(); }));

  // The user takes the answer back by hand, keeping a note of their own.
  std::string text = read_file(path);
  const std::string line = server_.origin() + " notifications allow\n";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  text.replace(text.find(line), line.size(), "# my note\n");
  ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr));

  ASSERT_TRUE(ask_the_shell("locate"));
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_REJECT));
  ASSERT_TRUE(app_->pump_until([&] { return located() == Json::array({1}); })) << located();
  EXPECT_EQ(load_permission_answers(path),
            (PermissionAnswers{{{server_.origin(), PermissionKind::kGeolocation}, false}}));
  EXPECT_NE(read_file(path).find("# my note\n"), std::string::npos);
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(NotificationPermissionTest, AnAnswerThatCannotBeSavedIsToldOnceAndStillHolds) {
  // Something in the file's place that cannot be replaced by a file.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" +
                               TestApp::config_for("http://127.0.0.1/").identifier;
  ASSERT_EQ(g_mkdir_with_parents(answers_file(data_dir).c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_ACCEPT));
  ASSERT_TRUE(app_->pump_until([&] { return last_answer() == "granted"; }));
  ASSERT_TRUE(app_->pump_until([&] { return windows_named("Permissions").size() == 1; }));
  ASSERT_EQ(dialogs().size(), 1u);
  gchar* text = nullptr;
  g_object_get(dialogs().front(), "text", &text, nullptr);
  EXPECT_STREQ(text, "Your answer could not be saved");
  g_free(text);
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_CLOSE));

  // The next answer that cannot be saved is not told again.
  ASSERT_TRUE(ask_the_shell("locate"));
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_ACCEPT));
  ASSERT_TRUE(app_->pump_until([&] { return !located().empty(); }, 20s));
  app_->pump_for(500ms);
  EXPECT_TRUE(dialogs().empty());
  EXPECT_TRUE(g_file_test(answers_file(data_dir).c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(NotificationPermissionTest, AClosedNotificationLetsGoAndItsBodyIsEscapedForMarkup) {
  notifications_->set_capabilities({"actions", "body", "body-markup"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_ACCEPT));
  ASSERT_TRUE(app_->pump_until([&] { return notifications_->received().size() == 1; }));

  // The next one the page shows is watched until it is gone.
  struct Watch {
    bool shown = false;
    bool finalized = false;
  };
  static Watch watch;  // outlives a notification that is never let go
  const guint signal = g_signal_lookup("show-notification", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        auto* seen = static_cast<Watch*>(data);
        seen->shown = true;
        g_object_weak_ref(
            G_OBJECT(g_value_get_object(&values[1])),
            [](gpointer flag, GObject*) { static_cast<Watch*>(flag)->finalized = true; }, seen);
        return FALSE;
      },
      &watch, nullptr);
  app_->eval_js("main", "(window.marked = new Notification('Mind', {body: '<b>5 & 6</b>'}), true)");
  ASSERT_TRUE(app_->pump_until([&] { return notifications_->received().size() == 2; }));
  EXPECT_TRUE(watch.shown);
  EXPECT_EQ(notifications_->received()[1].body, "&lt;b&gt;5 &amp; 6&lt;/b&gt;");
  EXPECT_FALSE(watch.finalized);
  app_->eval_js("main", "(window.marked.close(), window.marked = null, true)");
  EXPECT_TRUE(app_->pump_until([&] { return watch.finalized; }));
  if (!watch.shown) g_signal_remove_emission_hook(signal, hook);
}

TEST_F(NotificationPermissionTest, ANotificationOfAViewThatGoesIsWithdrawnAndLetGo) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return dialogs().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(press_dialog_button(dialogs().front(), GTK_RESPONSE_ACCEPT));
  ASSERT_TRUE(app_->pump_until([&] { return notifications_->received().size() == 1; }));
  // The view goes with its window while the desktop still shows the notification.
  static bool view_gone = false;  // outlives a view that is never let go
  g_object_weak_ref(
      G_OBJECT(app_->webview()), [](gpointer, GObject*) { view_gone = true; }, nullptr);
  app_->app().close_window("main");
  ASSERT_TRUE(app_->pump_until([&] { return app_->ended(); }));
  EXPECT_EQ(app_->finish(), 0);
  EXPECT_TRUE(pump_until([&] { return view_gone; }));
  EXPECT_TRUE(pump_until([&] {
    return notifications_->closed() == std::vector<guint32>{notifications_->received()[0].id};
  }));
}

TEST_F(NotificationPermissionTest, AnotherSiteIsRefusedWithoutADialog) {
  ASSERT_NO_FATAL_FAILURE(start());
  app_->eval_js("main", "(location.href = '" + other_.url("/index.html") + "', true)");
  ASSERT_TRUE(app_->pump_until([&] {
    return webkit_web_view_get_uri(app_->webview()) == other_.url("/index.html") &&
           !webkit_web_view_is_loading(app_->webview());
  }));
  ASSERT_TRUE(ask_the_shell());
  ASSERT_TRUE(app_->pump_until([&] { return last_answer() == "denied"; }));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_TRUE(notifications_->received().empty());
  ASSERT_TRUE(ask_the_shell("locate"));
  ASSERT_TRUE(app_->pump_until([&] { return located() == Json::array({1}); })) << located();
  EXPECT_TRUE(dialogs().empty());
}

}  // namespace
}  // namespace bc::test
