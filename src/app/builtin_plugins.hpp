// Built-in command sets that take part in the plugin list but serve no command this program's
// pages may run: "path" brings its page script, the others only hold their place in the list.
#pragma once
#include <memory>
#include <string>

#include "webview/plugin.hpp"

namespace bc {

std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_empty_plugin(std::string name);

}  // namespace bc
