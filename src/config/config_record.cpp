/*
 * Builds the configuration and package details from compiled-in constants, with the service host
 * as the only input. Fields that are not assigned keep the defaults of their struct, such as the
 * retry periods. The start address and the grants are derived from the same host, so the page
 * opened first is also one that may run the window commands.
 */
#include "config/config_record.hpp"

#include "bc/build_settings.hpp"
#include "bc/icon_pixels.hpp"

namespace bc {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36 KestrelwayApp/trendcraft KestrelwayDesktop/1.0";

namespace {

constexpr const char* kProductName = "Brightcaster";
// Must stay in MAJOR.MINOR.PATCH form: build_package_info dereferences the parse result without a
// check, and "1.0" would parse to nullopt.
constexpr const char* kVersion = "1.0.0";

WindowSettings main_window() {
  WindowSettings w;
  // The grants name the window "main", so changing this label alone would leave the page without
  // its window commands.
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = kProductName;
  w.userAgent = kUserAgent;
  w.width = 1280;
  w.height = 820;
  w.minWidth = 900;
  w.minHeight = 600;
  w.center = true;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  // Without system decorations the page has to supply its own title bar, which is why the grants
  // include dragging, minimising, maximising and closing.
  w.decorations = false;
  w.shadow = true;
  w.transparent = false;
  w.backgroundColor = Rgba{225, 29, 72, 255};
  w.visible = true;
  w.focus = true;
  w.focusable = true;
  w.incognito = false;
  w.zoomHotkeysEnabled = false;
  w.dragDropEnabled = true;
  w.useHttpsScheme = false;
  return w;
}

}  // namespace

ConfigRecord build_config_record(const std::string& service_host) {
  ConfigRecord c;
  c.product_name = kProductName;
  c.main_binary_name = kProductName;
  c.version = kVersion;
  c.identifier = build::kAppIdentifier;
  c.start_url = "https://www." + service_host + "/?app=trendcraft";
  c.windows = {main_window()};
  c.page_api = true;
  c.gtk_application_id = false;
  c.freeze_prototype = false;
  c.pattern = BridgePattern::kBrownfield;
  // The pixel array has to hold 32 * 32 * 4 = 4096 bytes to agree with the dimensions given here.
  c.default_window_icon = IconImage{
      32, 32,
      std::vector<std::uint8_t>(assets::kWindowIcon32.begin(), assets::kWindowIcon32.end())};
  c.packaging_icons = {"icons-trendcraft/32x32.png", "icons-trendcraft/128x128.png",
                       "icons-trendcraft/128x128@2x.png", "icons-trendcraft/icon.ico"};
  c.grants = grants_of_this_build(service_host);
  return c;
}

PackageInfo build_package_info() {
  PackageInfo p;
  p.name = kProductName;
  // The version text is a constant of this file; it always parses.
  p.version = *parse_semantic_version(kVersion);
  p.authors = "Kestrelway";
  p.description = "Plovex - Social Media AI (Kestrelway)";
  p.package_name = "plovex-desktop";
  p.package_kind = "deb";
  return p;
}

}  // namespace bc
