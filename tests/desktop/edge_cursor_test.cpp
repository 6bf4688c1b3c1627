// The cursor the desktop shows over the frameless window: the matching resize cursor within the
// edge band, the default one again once the pointer leaves it. Read back from the X server.
#include <gtest/gtest.h>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

std::string shown_cursor() {
  const auto result = run_command({BC_CURSOR_NAME});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto end = result.out.find('\n');
  return result.out.substr(0, end);
}

TEST(EdgeCursor, ResizeCursorInTheBandDefaultOutsideIt) {
  LocalServer server;
  server.route(
      "/index.html",
      Response{200, "text/html; charset=utf-8", {}, "<body style='margin:0;height:100vh'></body>"});
  TestAppOptions options;
  options.start_url = server.url("/index.html");
  TestApp app(std::move(options));
  ASSERT_TRUE(app.start().ok());
  ASSERT_TRUE(app.wait_for_load());
  const auto windows = windows_named("Brightcaster");
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(app.pump_until([&] { return is_viewable(windows.front()); }));
  const auto g = window_geometry(windows.front());
  ASSERT_TRUE(g);
  const int right = g->x + g->width - 1, bottom = g->y + g->height - 1;
  const int middle_x = g->x + g->width / 2, middle_y = g->y + g->height / 2;

  struct Case {
    int x, y;
    const char* cursor;
  };
  // Each edge two pixels in (inside the five-pixel band); then the band's last pixel and the
  // first pixel past it, on each side.
  const Case cases[] = {
      {g->x + 2, g->y + 2, "nw-resize"},    {middle_x, g->y + 2, "n-resize"},
      {right - 2, g->y + 2, "ne-resize"},   {right - 2, middle_y, "e-resize"},
      {right - 2, bottom - 2, "se-resize"}, {middle_x, bottom - 2, "s-resize"},
      {g->x + 2, bottom - 2, "sw-resize"},  {g->x + 2, middle_y, "w-resize"},
      {g->x + 4, middle_y, "w-resize"},     {g->x + 5, middle_y, "default"},
      {right - 4, middle_y, "e-resize"},    {right - 5, middle_y, "default"},
      {middle_x, g->y + 4, "n-resize"},     {middle_x, g->y + 5, "default"},
      {middle_x, bottom - 4, "s-resize"},   {middle_x, bottom - 5, "default"},
  };
  // xdotool's --sync waits long for a move that goes nowhere, so no two moves in a row share a
  // point: each case leaves through a middle point of its own.
  int leave_x = middle_x;
  for (const auto& c : cases) {
    mouse_move(c.x, c.y);
    EXPECT_TRUE(app.pump_until([&] { return shown_cursor() == c.cursor; }, 3s))
        << "at " << c.x - g->x << "," << c.y - g->y << " the cursor is " << shown_cursor()
        << ", expected " << c.cursor;
    mouse_move(++leave_x, middle_y);
    EXPECT_TRUE(app.pump_until([&] { return shown_cursor() == "default"; }, 3s))
        << "after leaving the band the cursor is " << shown_cursor();
  }
}

}  // namespace
}  // namespace bc::test
