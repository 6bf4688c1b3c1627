// The compiled-in configuration: identity, start page, windows, bridge switches and grants.
// Built once at start-up and read-only from then on.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/grants.hpp"
#include "config/window_settings.hpp"
#include "core/json.hpp"

namespace bc {

enum class BridgePattern { kBrownfield, kIsolation };

// A 32 x 32 RGBA image, 8 bits per channel, straight alpha, rows top to bottom.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nullopt when the text is not of that form.
std::optional<SemanticVersion> parse_semantic_version(const std::string& text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
  std::string package_kind;  // "deb"
};

// How soon the shell's own page tries the service's page again by itself: the first wait,
// doubling after each try up to the longest.
struct RetryPeriods {
  std::chrono::milliseconds first{3000};
  std::chrono::milliseconds longest{60000};
};

// The Linux build reads only part of the record. product_name, main_binary_name, version,
// gtk_application_id, content_security_policy, embedded_pages, tray_icon, app_icon and
// packaging_icons are kept with this build's values for the other platforms' builds.
struct ConfigRecord {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> start_url;  // absolute URL
  std::vector<WindowSettings> windows;
  bool page_api = false;  // inject __SHELL__ and the window state helper
  bool gtk_application_id = false;
  bool freeze_prototype = false;
  BridgePattern pattern = BridgePattern::kBrownfield;
  std::optional<std::string> content_security_policy;
  std::map<std::string, std::string> embedded_pages;
  std::map<std::string, Json> plugin_settings;
  IconImage default_window_icon;
  std::optional<IconImage> tray_icon;
  std::optional<IconImage> app_icon;
  std::vector<std::string> packaging_icons;
  GrantTableData grants;
  RetryPeriods retry_periods;
};

// The record of this build, for the given service host.
ConfigRecord build_config_record(const std::string& service_host);
PackageInfo build_package_info();

// The user agent every request of the main window carries.
extern const char* const kUserAgent;

}  // namespace bc
