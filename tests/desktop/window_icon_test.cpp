// The window's icon as the desktop sees it: _NET_WM_ICON on the real window is the 32 x 32 asset,
// pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// _NET_WM_ICON as numbers: width, height and width x height ARGB pixels, for each icon given.
std::vector<std::uint32_t> net_wm_icon(XWindow window) {
  // xprop draws icons as text art by default; this format prints the raw cardinals.
  const auto result = run_command({"xprop", "-id", std::to_string(window), "-f", "_NET_WM_ICON",
                                   "32c", " = $0+\n", "_NET_WM_ICON"});
  std::vector<std::uint32_t> values;
  const auto equals = result.out.find(" = ");
  if (result.status != 0 || equals == std::string::npos) return values;
  std::istringstream list(result.out.substr(equals + 3));
  for (std::string number; std::getline(list, number, ',');) {
    values.push_back(static_cast<std::uint32_t>(std::stoul(number)));
  }
  return values;
}

TEST(WindowIcon, TheWindowCarriesTheAssetsPixels) {
  const std::string rgba = read_file(BC_SOURCE_DIR "/assets/icons/window-icon-32.rgba");
  ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
  std::vector<std::uint32_t> expected{32, 32};
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const auto channel = [&](std::size_t at) { return static_cast<std::uint8_t>(rgba[i + at]); };
    expected.push_back(std::uint32_t{channel(3)} << 24 | std::uint32_t{channel(0)} << 16 |
                       std::uint32_t{channel(1)} << 8 | channel(2));
  }

  LocalServer server;
  server.route("/index.html", Response{200, "text/html; charset=utf-8", {}, "<p>page</p>"});
  TestAppOptions options;
  options.start_url = server.url("/index.html");
  TestApp app(std::move(options));
  ASSERT_TRUE(app.start().ok());
  const auto windows = windows_named("Brightcaster");
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(app.pump_until([&] { return !net_wm_icon(windows.front()).empty(); }));
  // One icon, 32 x 32, straight (not premultiplied) ARGB as the desktop reads it.
  EXPECT_EQ(net_wm_icon(windows.front()), expected);
}

}  // namespace
}  // namespace bc::test
