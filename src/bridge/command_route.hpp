// Where a bridge call goes once its invoke key has matched: to a plugin, or back to the page
// as a rejection. No GTK here.
#pragma once
#include <string>
#include <variant>

namespace bc {

// "plugin:<plugin>|<command>"; the command is empty when there is no "|".
struct PluginCommand {
  std::string plugin;
  std::string command;
};

struct Rejection {
  std::string message;
};

// A plugin command, or nothing for an application command.
std::variant<PluginCommand, std::monostate> split_command(const std::string& full_command);

// Plugin commands need a grant (except the fetch-channel command, which only hands back data
// the shell already chose to send); application commands need one only from remote origins, and
// since this program has none of its own they are never found.
std::variant<PluginCommand, Rejection> route_command(const std::string& full_command,
                                                     bool origin_local, bool granted);

}  // namespace bc
