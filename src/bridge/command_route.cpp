/*
 * Splits a command's text into plugin and command, then weighs the caller's grants and locality to
 * give a target or a rejection text.
 */
#include "bridge/command_route.hpp"

#include <string_view>

#include "bridge/access_control.hpp"
#include "bridge/channel_store.hpp"

namespace bc {

std::variant<PluginCommand, std::monostate> split_command(const std::string& full_command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!full_command.starts_with(kPrefix)) return std::monostate{};
  const std::string rest = full_command.substr(kPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string::npos) return PluginCommand{rest, ""};
  // Only the first bar splits: "plugin:a|b|c" gives plugin "a" and command "b|c".
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::variant<PluginCommand, Rejection> route_command(const std::string& full_command,
                                                     bool origin_local, bool granted) {
  auto split = split_command(full_command);
  if (auto* plugin = std::get_if<PluginCommand>(&split)) {
    if (!granted && full_command != kFetchChannelCommand) {
      return Rejection{acl_refusal(full_command)};
    }
    return std::move(*plugin);
  }
  // Both ways out reject: an ungranted remote caller gets the access refusal, any other caller
  // hears that the command was not found.
  if (!origin_local && !granted) return Rejection{acl_refusal(full_command)};
  return Rejection{"Command " + full_command + " not found"};
}

}  // namespace bc
