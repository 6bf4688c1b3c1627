// The laptop whose external monitor was unplugged: the real program on two real monitors (a
// private Xorg server with the dummy driver, two RandR outputs side by side), closed on the right
// one, started again there, and started once more after the right one is gone, at scale 1 and 2.
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop.hpp"
#include "offline_proxy.hpp"
#include "program.hpp"

namespace bc::test {
namespace {

constexpr const char* kStatePath = "com.kestrelway.trendcraft.desktop/.window-state.json";

void xrandr(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xrandr"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto done = run_command(argv);
  ASSERT_EQ(done.status, 0) << done.err;
}

// The monitors GTK reports, as "WIDTHxHEIGHT+X+Y" in logical pixels.
std::vector<std::string> gtk_monitors() {
  std::vector<std::string> found;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    found.push_back(std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                    std::to_string(area.x) + "+" + std::to_string(area.y));
  }
  return found;
}

class TwoMonitorsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Left 1920 x 1080, right 1280 x 1024 beside it; the query makes the server probe the outputs
    // again, so the second one reports itself connected.
    ASSERT_NO_FATAL_FAILURE(xrandr({"--addmode", "DUMMY1", "1280x1024"}));
    ASSERT_NO_FATAL_FAILURE(
        xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0"}));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--query"}));
    // GTK in this process at the program's scale, to see the monitors as the program does.
    const int scale = GetParam();
    g_setenv("GDK_SCALE", std::to_string(scale).c_str(), TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const auto logical = [&](int w, int h, int x, int y) {
      return std::to_string(w / scale) + "x" + std::to_string(h / scale) + "+" +
             std::to_string(x / scale) + "+" + std::to_string(y / scale);
    };
    ASSERT_EQ(gtk_monitors(),
              (std::vector<std::string>{logical(1920, 1080, 0, 0), logical(1280, 1024, 1920, 0)}));

    env_ = fresh_user_dirs();
    env_["WAYLAND_DISPLAY"] = "";
    env_["GDK_SCALE"] = std::to_string(scale);
    env_.merge(offline_env());
  }

  void launch() {
    program_ = std::make_unique<Program>(env_);
    ASSERT_TRUE(program_->wait_for_window());
    window_ = program_->window();
  }

  void close() { ASSERT_TRUE(program_->close_and_expect_exit_zero()); }

  // Waits for the window's client area to settle where `done` says; the last one seen.
  std::optional<Geometry> settle(const std::function<bool(const Geometry&)>& done) {
    std::optional<Geometry> seen;
    pump_until([&] { return (seen = window_geometry(window_)) && done(*seen); }, 15s);
    return seen;
  }

  Env env_;
  std::unique_ptr<Program> program_;
  XWindow window_ = 0;
};

TEST_P(TwoMonitorsTest, ClosedOnTheRightReopensThereAndOnTheLeftOnceTheRightIsGone) {
  // Physical pixels throughout, as the X server counts them: the top-left corner well inside the
  // right monitor. At scale 2 the window (960 x 540 logical, the left monitor's work area) is
  // larger than that monitor.
  ASSERT_NO_FATAL_FAILURE(launch());
  const auto first = settle([](const Geometry&) { return true; });
  ASSERT_TRUE(first);
  const int width = first->width, height = first->height;
  ASSERT_EQ(run_command({"xdotool", "windowmove", std::to_string(window_), "2000", "100"}).status,
            0);
  auto seen = settle([](const Geometry& g) { return g.x == 2000 && g.y == 100; });
  ASSERT_TRUE(seen && seen->x == 2000 && seen->y == 100) << (seen ? *seen : Geometry{});
  ASSERT_NO_FATAL_FAILURE(close());
  const std::string saved = read_file(env_["XDG_CONFIG_HOME"] + "/" + kStatePath);

  // The whole window opens on the right monitor: a saved size larger than it (scale 2) is
  // fitted to it, and a place that would reach past its edge moves in.
  const int right_width = std::min(width, 1280), right_height = std::min(height, 1024);
  const Geometry right{std::min(2000, 3200 - right_width), std::min(100, 1024 - right_height),
                       right_width, right_height};
  const auto on_right = [&](const Geometry& g) { return g == right; };
  ASSERT_NO_FATAL_FAILURE(launch());
  seen = settle(on_right);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(on_right(*seen)) << "now " << *seen << ", saved " << saved;
  ASSERT_NO_FATAL_FAILURE(close());

  // The right monitor is unplugged.
  ASSERT_NO_FATAL_FAILURE(xrandr({"--output", "DUMMY1", "--off"}));
  ASSERT_NO_FATAL_FAILURE(xrandr({"--query"}));
  ASSERT_NO_FATAL_FAILURE(launch());
  // The window opens where a first run puts it, with the size saved on the right, and no smaller
  // than the smallest size that fits the left monitor (900 x 600 logical, lowered to its height).
  // openbox also pulls a window that maps off every monitor back onto one by itself, so only the
  // exact place shows that the program did not use the stale one.
  const int scale = GetParam();
  const Geometry left{first->x, first->y, std::max(right_width, 900 * scale),
                      std::max(right_height, std::min(600 * scale, 1080))};
  const auto on_left = [&](const Geometry& g) { return g == left; };
  seen = settle(on_left);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(on_left(*seen)) << "now " << *seen << ", saved " << saved;
  EXPECT_TRUE(is_viewable(window_));
  ASSERT_NO_FATAL_FAILURE(close());
}

INSTANTIATE_TEST_SUITE_P(Scale, TwoMonitorsTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace bc::test
