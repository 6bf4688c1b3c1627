// Which presses on the window itself may resize it. Pointer input cannot be produced in the
// headless Wayland desktop, so the decision is checked here and the press path in
// tests/desktop/wayland_test.cpp.
#include <gtest/gtest.h>

#include "webview/window/logic/edge_band.hpp"

namespace bc {
namespace {

TEST(WindowPress, ResizesFramelessWindowsAndOnWaylandDecoratedOnes) {
  struct Case {
    WindowPress press;
    bool resizes;
  };
  const Case cases[] = {
      {{.decorated = false, .wayland = false}, true},
      {{.decorated = true, .wayland = false}, false},
      {{.decorated = true, .wayland = true}, true},
      {{.decorated = false, .wayland = true}, true},
      {{.decorated = true, .wayland = true, .resizable = false}, false},
      {{.decorated = false, .wayland = false, .maximized = true}, false},
      {{.decorated = true, .wayland = true, .maximized = true}, false},
      {{.decorated = false, .wayland = true, .button = 2}, false},
      {{.decorated = false, .wayland = false, .button = 3}, false},
  };
  for (const auto& c : cases) {
    const auto& p = c.press;
    EXPECT_EQ(window_press_may_resize(p), c.resizes)
        << "decorated " << p.decorated << " wayland " << p.wayland << " resizable " << p.resizable
        << " maximized " << p.maximized << " button " << p.button;
  }
}

}  // namespace
}  // namespace bc
