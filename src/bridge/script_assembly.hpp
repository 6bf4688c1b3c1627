// Puts together the scripts injected into every page. Pure text work: no GTK or WebKit here.
// The scripts themselves are the .js files under scripts/; values reach them only through
// placeholders of the form __BC_VALUE_name__, which `render_script` replaces with JSON literals.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace bc {

using ScriptValues = std::map<std::string, Json, std::less<>>;

// Replaces every __BC_VALUE_name__ in `script` with the JSON literal of values[name]. Inside
// string literals "<" and the line terminators U+2028/U+2029 are written as \u escapes, so a
// value can never close an enclosing <script> element or break a line.
// Throws std::invalid_argument when the script names a value that is not given, or when a given
// value is not used: scripts never ship with holes or with values meant for another script.
std::string render_script(std::string_view script, const ScriptValues& values);

// The script world, apart from the page's own, in which the shell's end of the bridge runs.
inline constexpr const char* kBridgeWorldName = "brightcaster-bridge";

// The shell's end of the bridge, made once per process: injected into the top frame of every
// page in the world kBridgeWorldName, at document start, next to the script-message handler
// "ipc" registered for that world only. It is the one script that holds the invoke key.
std::string render_bridge_world_script(std::string_view invoke_key);

struct PageScriptInputs {
  std::string window_label;
  std::string webview_label;
  std::vector<std::string> plugin_scripts;  // in plugin order, raw; empty entries are skipped
  bool page_api = false;                    // __SHELL__ and the window state helper
  bool freeze_prototype = false;
  bool zoom_hotkeys = false;
  bool use_https_scheme = false;
  std::string pattern = "brownfield";  // the only pattern this shell speaks
  std::string os_name = "linux";
};

// Every script of the page's own world for one web view, in injection order: the web view's
// `ipc` global, bootstrap, invoke (the page half of the transport; no key), metadata, the init
// bundle, the plugin scripts (each in its own function scope), the page API and the window state
// helper (when page_api), the zoom hotkeys (when zoom_hotkeys). All are meant for the top frame
// only, at document start. Throws std::invalid_argument for a pattern other than "brownfield".
std::vector<std::string> assemble_page_scripts(const PageScriptInputs& inputs);

// Page scripts that plugins bring, rendered. Each is the raw body that assemble_page_scripts
// wraps into its own function scope.
std::string_view drag_region_script();
std::string_view path_plugin_script();
std::string_view event_plugin_script();

}  // namespace bc
