// The window on a Wayland desktop (weston, headless): the client-side title bar, the page's
// window commands and the state store's restore. A Wayland client cannot read other windows or
// produce pointer input, so everything is read back from GDK in-process.
#include <fcntl.h>
#include <gdk/gdkwayland.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"
#include "webview/window/window_handle.hpp"
#include "window_state/window_state_plugin.hpp"

namespace bc::test {
namespace {

constexpr char kIdentifier[] = "com.kestrelway.trendcraft.desktop";
constexpr char kStateFileName[] = ".window-state.json";

constexpr const char* kPage = R"(<!doctype html>
<html><body style="margin: 0; height: 100vh; background: #fff">page</body></html>)";

// The client side of the Wayland conversation, as libwayland prints it (WAYLAND_DEBUG=client)
// on standard error, sent to a file for as long as this lives. Made before the display is
// opened, since libwayland reads the variable then.
class ProtocolLog {
 public:
  ProtocolLog() : path_(scratch_dir("wayland") + "/protocol.log") {
    g_setenv("WAYLAND_DEBUG", "client", TRUE);
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~ProtocolLog() {
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  ProtocolLog(const ProtocolLog&) = delete;
  ProtocolLog& operator=(const ProtocolLog&) = delete;

  // Whether a request on an xdg_toplevel, e.g. "set_minimized(", has been sent.
  bool sent_toplevel_request(const std::string& request) const {
    const std::string log = read_file(path_);
    for (auto at = log.find("xdg_toplevel@"); at != std::string::npos;
         at = log.find("xdg_toplevel@", at + 1)) {
      const auto dot = log.find('.', at);
      if (dot != std::string::npos && log.compare(dot + 1, request.size(), request) == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_strcmp0(g_getenv("GDK_BACKEND"), "wayland") != 0) {
      GTEST_SKIP() << "runs on the Wayland desktop: BC_DESKTOP=wayland run-in-desktop.sh";
    }
  }

  void start(std::function<void(ConfigRecord&)> configure = {}) {
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    options.configure = std::move(configure);
    // The product's state store, as the program registers it.
    options.plugins.push_back(
        std::make_unique<WindowStatePlugin>(63u, kStateFileName, kIdentifier));
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
    ASSERT_TRUE(app_->wait_for_load());
    ASSERT_TRUE(app_->pump_until([&] { return gtk_widget_get_mapped(widget()); }));
  }

  GtkWindow* window() { return app_->window()->window; }
  GtkWidget* widget() { return GTK_WIDGET(window()); }
  WindowHandle handle() { return WindowHandle(app_->app(), "main"); }

  Json invoke(const std::string& command) {
    return app_->eval_js("main", "window.__SHELL_INTERNALS__.invoke('" + command +
                                     "').then(v => ({ok: v}), e => ({err: e}))");
  }

  std::pair<int, int> size() {
    int width = 0, height = 0;
    gtk_window_get_size(window(), &width, &height);
    return {width, height};
  }

  static std::string state_file() {
    return std::string(g_getenv("XDG_CONFIG_HOME")) + "/" + kIdentifier + "/" + kStateFileName;
  }

  static void write_state(int width, int height, bool maximized) {
    const std::filesystem::path path = state_file();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << Json{{"main",
                                 {{"width", width},
                                  {"height", height},
                                  {"x", 40},
                                  {"y", 30},
                                  {"prev_x", 20},
                                  {"prev_y", 10},
                                  {"maximized", maximized},
                                  {"visible", true},
                                  {"decorated", false},
                                  {"fullscreen", false}}}}
                               .dump();
  }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(WaylandTest, TitleBarExistsButIsShownOnlyWithDecorations) {
  start();
  GtkWidget* titlebar = gtk_window_get_titlebar(window());
  ASSERT_TRUE(titlebar && GTK_IS_EVENT_BOX(titlebar));
  EXPECT_TRUE(gtk_event_box_get_above_child(GTK_EVENT_BOX(titlebar)));
  EXPECT_FALSE(gtk_widget_get_can_focus(titlebar));
  GtkWidget* header_bar = gtk_bin_get_child(GTK_BIN(titlebar));
  ASSERT_TRUE(header_bar && GTK_IS_HEADER_BAR(header_bar));
  EXPECT_STREQ(gtk_header_bar_get_title(GTK_HEADER_BAR(header_bar)), "Brightcaster");
  EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(header_bar)));
  const auto layout = [&] {
    return std::string(gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(header_bar)));
  };
  EXPECT_EQ(layout(), "menu:minimize,maximize,close");
  EXPECT_FALSE(gtk_widget_get_mapped(titlebar));

  // No maximize button on a window that cannot be resized.
  ASSERT_TRUE(handle().set_resizable(false).ok());
  ASSERT_TRUE(app_->pump_until([&] { return layout() == "menu:minimize,close"; }));
  ASSERT_TRUE(handle().set_resizable(true).ok());
  ASSERT_TRUE(app_->pump_until([&] { return layout() == "menu:minimize,maximize,close"; }));

  ASSERT_TRUE(handle().set_decorations(true).ok());
  EXPECT_TRUE(app_->pump_until([&] { return gtk_widget_get_mapped(titlebar); }));
  ASSERT_TRUE(handle().set_decorations(false).ok());
  EXPECT_TRUE(app_->pump_until([&] { return !gtk_widget_get_mapped(titlebar); }));
}

TEST_F(WaylandTest, MaximizeRestoreAndHideFromThePage) {
  start();
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));

  EXPECT_EQ(invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(app_->pump_until([&] { return app_->window()->maximized; }));
  EXPECT_TRUE(gtk_window_is_maximized(window()));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", true}}));

  EXPECT_EQ(invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(app_->pump_until([&] { return !app_->window()->maximized; }));
  EXPECT_FALSE(gtk_window_is_maximized(window()));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", false}}));
  EXPECT_TRUE(app_->pump_until([&] { return size() == std::make_pair(1280, 820); }))
      << size().first << " x " << size().second;

  EXPECT_EQ(invoke("plugin:window|hide"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return !gtk_widget_get_mapped(widget()); }));
  EXPECT_FALSE(app_->ended());
}

// A restore asked for the moment the maximized state arrives, before the window has committed
// the frame drawn for it. A compositor that compares requests with the last committed state
// (weston does) takes it for no change unless the request waits for that commit.
TEST_F(WaylandTest, RestoreAskedForAsTheMaximizeArrivesIsNotLost) {
  start();
  struct Restore {
    WindowHandle handle;
    bool asked = false;
  } restore{handle()};
  const gulong watch = g_signal_connect(
      window(), "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* watcher = static_cast<Restore*>(data);
        if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) && !watcher->asked) {
          watcher->asked = true;
          EXPECT_TRUE(watcher->handle.unmaximize().ok());
        }
        return FALSE;
      }),
      &restore);
  ASSERT_TRUE(handle().maximize().ok());
  ASSERT_TRUE(app_->pump_until([&] { return restore.asked; }));
  EXPECT_TRUE(app_->pump_until([&] { return !app_->window()->maximized; }));
  EXPECT_TRUE(app_->pump_until([&] { return size() == std::make_pair(1280, 820); }))
      << size().first << " x " << size().second;
  g_signal_handler_disconnect(window(), watch);
}

// The compositor is asked to minimize the window; xdg-shell reports no minimized state back to
// the client, so that request is all a client can see of it.
TEST_F(WaylandTest, MinimizeFromThePageAsksTheCompositor) {
  ProtocolLog protocol;
  start();
  EXPECT_FALSE(protocol.sent_toplevel_request("set_minimized("));
  EXPECT_EQ(invoke("plugin:window|minimize"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->pump_until([&] { return protocol.sent_toplevel_request("set_minimized("); }));
}

TEST_F(WaylandTest, CloseFromThePageEndsTheProgram) {
  start();
  // The window goes before the reply could come back, so the call is not awaited.
  app_->eval_js("main",
                "(setTimeout(() => window.__SHELL_INTERNALS__.invoke('plugin:window|close'), 50), "
                "true)");
  ASSERT_TRUE(app_->pump_until([&] { return app_->ended(); }));
  EXPECT_EQ(app_->finish(), 0);
}

TEST_F(WaylandTest, RestoresAndSavesTheSize) {
  write_state(1000, 700, false);
  start();
  EXPECT_TRUE(app_->pump_until([&] { return size() == std::make_pair(1000, 700); }))
      << size().first << " x " << size().second;

  gtk_window_resize(window(), 1100, 750);
  ASSERT_TRUE(app_->pump_until(
      [&] { return app_->window()->last_width == 1100 && app_->window()->last_height == 750; }));
  ASSERT_TRUE(handle().close().ok());
  ASSERT_TRUE(app_->pump_until([&] { return app_->ended(); }));
  EXPECT_EQ(app_->finish(), 0);
  const Json saved = Json::parse(read_file(state_file()));
  EXPECT_EQ(saved["main"]["width"], 1100);
  EXPECT_EQ(saved["main"]["height"], 750);
  EXPECT_EQ(saved["main"]["maximized"], false);
  // A Wayland client does not learn where its window is.
  EXPECT_EQ(saved["main"]["x"], 0);
  EXPECT_EQ(saved["main"]["y"], 0);
}

TEST_F(WaylandTest, RestoresTheMaximizedStateOverTheSavedSize) {
  write_state(1000, 700, true);
  start();
  ASSERT_TRUE(app_->pump_until([&] { return app_->window()->maximized; }));
  EXPECT_TRUE(gtk_window_is_maximized(window()));
  EXPECT_EQ(invoke("plugin:window|is_maximized"), Json({{"ok", true}}));

  // Restoring from the maximized state goes back to the saved size.
  EXPECT_EQ(invoke("plugin:window|toggle_maximize"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(app_->pump_until([&] { return !app_->window()->maximized; }));
  EXPECT_TRUE(app_->pump_until([&] { return size() == std::make_pair(1000, 700); }))
      << size().first << " x " << size().second;
}

}  // namespace
}  // namespace bc::test
