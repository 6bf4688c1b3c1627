// Which page origin may run which command, as compiled in. Compiled into matchers by the
// access decision (bridge/access_control.hpp).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bc {

struct GrantContextData {
  bool local = true;
  std::string url_pattern;  // remote only: a URL Pattern constructor string
};

struct GrantData {
  GrantContextData context;
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
  std::optional<std::string> scope;
};

struct GrantTableData {
  // Full command name -> its grants in table order. Keys compare as exact text.
  std::map<std::string, std::vector<GrantData>> allow;
  std::map<std::string, std::vector<GrantData>> deny;
  // The only commands the shell's own page (shell://localhost) may run, whatever the grants
  // above give the origins it shares them with.
  std::vector<std::string> shell_page;
};

// The grants of this build: six window commands for the start page's site, the bare host and
// the shell's own origin, in the window "main", and of those the five the shell's own page
// uses. `service_host` is a bare domain name.
GrantTableData grants_of_this_build(const std::string& service_host);

}  // namespace bc
