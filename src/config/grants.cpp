#include "config/grants.hpp"

namespace bc {

GrantTableData grants_of_this_build(const std::string& service_host) {
  // A pattern naming only scheme and host takes every path, query and fragment, and only the
  // scheme's default port (see compile_grant_pattern). The host goes in as it is: the build
  // takes only a bare domain name, which holds no character a pattern treats specially.
  const std::string& host = service_host;
  const std::vector<GrantData> grants = {
      {GrantContextData{true, {}}, {"main"}, {}, std::nullopt},
      {GrantContextData{false, "https://www." + host}, {"main"}, {}, std::nullopt},
      {GrantContextData{false, "https://" + host}, {"main"}, {}, std::nullopt},
  };
  GrantTableData table;
  for (const char* command :
       {"close", "hide", "is_maximized", "minimize", "start_dragging", "toggle_maximize"}) {
    table.allow["plugin:window|" + std::string(command)] = grants;
  }
  // The shell's own page: its title bar and its three buttons (drag, double press, minimise,
  // maximise, close) and the state its maximise button shows. Not hiding the window.
  table.shell_page = {"plugin:window|start_dragging", "plugin:window|toggle_maximize",
                      "plugin:window|minimize", "plugin:window|close",
                      "plugin:window|is_maximized"};
  return table;
}

}  // namespace bc
