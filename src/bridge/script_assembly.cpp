#include "bridge/script_assembly.hpp"

#include <stdexcept>

#include "bc/page_scripts.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/page_headers.hpp"
#include "bridge/request_limits.hpp"

namespace bc {
namespace {

// Header names as a Headers object gives them.
std::string to_lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

constexpr std::string_view kPlaceholderStart = "__BC_VALUE_";
constexpr std::string_view kPlaceholderEnd = "__";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// JSON text is valid JavaScript; only "<" and U+2028/U+2029 need escaping to be safe anywhere a
// script may end up. All three can only occur inside string literals, where \u escapes are exact.
std::string js_literal(const Json& value) {
  const std::string json = dump_json(value);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '<') {
      out += "\\u003c";
    } else if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

std::string wrap_plugin_script(const std::string& script) {
  // A script ending in a line comment would swallow the closing of its scope.
  const std::string_view end = !script.empty() && script.back() == '\n' ? "" : "\n";
  return "(function () { " + script + std::string(end) + " })();";
}

// The init bundle: one function scope holding pattern, ipc, core and event delivery, each in a
// block of its own so their local names cannot clash.
std::string init_bundle(const PageScriptInputs& inputs) {
  const Json pattern = {{"pattern", inputs.pattern}};
  const std::string pieces[] = {
      inputs.freeze_prototype ? render_script(scripts::kFreezePrototype, {}) : std::string(),
      render_script(scripts::kPattern, {{"pattern", pattern}}),
      render_script(scripts::kIpc, {}),
      render_script(scripts::kCore,
                    {{"osName", inputs.os_name},
                     {"protocolScheme", inputs.use_https_scheme ? "https" : "http"}}),
      render_script(scripts::kEventRegistry, {}),
  };
  std::string bundle = "(function () {\n\"use strict\";\n";
  for (const std::string& piece : pieces) {
    bundle += "{\n" + piece + "}\n";
  }
  bundle += "})();\n";
  return bundle;
}

}  // namespace

std::string render_script(std::string_view script, const ScriptValues& values) {
  std::map<std::string_view, bool> used;
  for (const auto& [name, value] : values) {
    used[name] = false;
  }
  std::string out;
  out.reserve(script.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = script.find(kPlaceholderStart, pos);
    if (start == std::string_view::npos) {
      out += script.substr(pos);
      break;
    }
    out += script.substr(pos, start - pos);
    std::size_t name_end = start + kPlaceholderStart.size();
    while (name_end < script.size() && is_name_char(script[name_end])) {
      ++name_end;
    }
    const std::string_view name = script.substr(start + kPlaceholderStart.size(),
                                                name_end - start - kPlaceholderStart.size());
    if (name.empty() || script.substr(name_end, kPlaceholderEnd.size()) != kPlaceholderEnd) {
      throw std::invalid_argument("malformed script placeholder at offset " +
                                  std::to_string(start));
    }
    const auto value = values.find(name);
    if (value == values.end()) {
      throw std::invalid_argument("no value for script placeholder " + std::string(name));
    }
    used[value->first] = true;
    out += js_literal(value->second);
    pos = name_end + kPlaceholderEnd.size();
  }
  for (const auto& [name, was_used] : used) {
    if (!was_used) {
      throw std::invalid_argument("script has no placeholder " + std::string(name));
    }
  }
  return out;
}

std::string render_bridge_world_script(std::string_view invoke_key) {
  Json transport = Json::array();
  for (const auto name : transport_header_names()) transport.push_back(to_lower(name));
  // The bounds and the texts a call past them is rejected with, as the shell has them.
  return render_script(scripts::kBridgeWorld, {{"invokeKey", invoke_key},
                                               {"transportHeaders", transport},
                                               {"maxPayloadBytes", kMaxRequestBytes},
                                               {"maxHeaderBytes", kMaxHeaderBytes},
                                               {"maxMessageBytes", kMaxMessageBytes},
                                               {"maxCallsInFlight", kMaxCallsInFlight},
                                               {"maxBytesInFlight", kMaxBytesInFlight},
                                               {"payloadTooLarge", payload_too_large_text()},
                                               {"headersTooLarge", headers_too_large_text()},
                                               {"messageTooLong", message_too_long_text()},
                                               {"tooManyCalls", too_many_calls_text()},
                                               {"tooManyBytes", too_many_bytes_text()}});
}

std::vector<std::string> assemble_page_scripts(const PageScriptInputs& inputs) {
  if (inputs.pattern != "brownfield") {
    throw std::invalid_argument("unsupported bridge pattern " + inputs.pattern);
  }
  std::vector<std::string> out;
  out.push_back(render_script(scripts::kIpcPostMessage, {}));
  out.push_back(render_script(scripts::kBootstrap, {}));
  out.push_back(render_script(scripts::kInvoke, {{"osName", inputs.os_name},
                                                 {"fetchChannelCommand", kFetchChannelCommand}}));
  out.push_back(render_script(scripts::kMetadata, {{"windowLabel", inputs.window_label},
                                                   {"webviewLabel", inputs.webview_label}}));
  out.push_back(init_bundle(inputs));
  for (const std::string& script : inputs.plugin_scripts) {
    // Plugins without a page script hand in nothing.
    if (!script.empty()) {
      out.push_back(wrap_plugin_script(script));
    }
  }
  if (inputs.page_api) {
    out.push_back(render_script(scripts::kPageApi, {}));
    out.push_back(render_script(scripts::kWindowStateHelper, {}));
  }
  if (inputs.zoom_hotkeys) {
    out.push_back(render_script(scripts::kZoomHotkeys, {}));
  }
  return out;
}

std::string_view drag_region_script() {
  static const std::string script = render_script(scripts::kDragRegion, {});
  return script;
}

std::string_view path_plugin_script() {
  static const std::string script =
      render_script(scripts::kPluginPath, {{"sep", "/"}, {"delimiter", ":"}});
  return script;
}

std::string_view event_plugin_script() {
  static const std::string script = render_script(scripts::kPluginEvent, {});
  return script;
}

}  // namespace bc
