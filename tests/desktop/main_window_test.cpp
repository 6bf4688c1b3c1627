// The main window as it opens: the background before the page paints, and the minimum size.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// A port that accepts connections and never answers, so the page never paints.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void start() {
    TestAppOptions options;
    options.start_url = port_.url();
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->pump_until([&] { return !windows_named("Brightcaster").empty(); }));
    xid_ = windows_named("Brightcaster").front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid_); }));
  }

  SilentPort port_;
  std::unique_ptr<TestApp> app_;
  XWindow xid_ = 0;
};

TEST_F(MainWindowTest, ShowsTheBackgroundColourBeforeThePagePaints) {
  start();
  const auto geometry = window_geometry(xid_);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(*geometry, (Geometry{320, 130, 1280, 820}));
  EXPECT_EQ(frame_extents(xid_).value_or(std::vector<int>{0, 0, 0, 0}),
            (std::vector<int>{0, 0, 0, 0}));
  const Pixel background{225, 29, 72};
  EXPECT_TRUE(app_->pump_until(
      [&] {
        return root_pixel(geometry->x + 640, geometry->y + 410) == background &&
               root_pixel(geometry->x + 5, geometry->y + 5) == background;
      },
      15s));
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThanItsMinimum) {
  start();
  const auto hints = xprop(xid_, "WM_NORMAL_HINTS");
  ASSERT_TRUE(hints);
  EXPECT_NE(hints->find("minimum size: 900 by 600"), std::string::npos) << *hints;
  EXPECT_EQ(hints->find("maximum size"), std::string::npos) << *hints;
  // The window manager takes the request and stops at the minimum: the window shrinks, and
  // exactly to 900 x 600, not to what was asked.
  const auto resized = run_command({"xdotool", "windowsize", std::to_string(xid_), "400", "300"});
  ASSERT_EQ(resized.status, 0) << resized.err;
  std::optional<Geometry> geometry;
  EXPECT_TRUE(app_->pump_until([&] {
    geometry = window_geometry(xid_);
    return geometry && geometry->width == 900 && geometry->height == 600;
  })) << "now "
      << (geometry ? *geometry : Geometry{});
  app_->pump_for(300ms);
  EXPECT_EQ(window_geometry(xid_), geometry);
}

}  // namespace
}  // namespace bc::test
