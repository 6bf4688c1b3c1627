#include "bridge/caller_judge.hpp"

#include <array>

namespace bc {

bool speaks_for_committed_page(std::string_view claimed_origin, std::string_view committed_origin) {
  return !committed_origin.empty() && committed_origin != "null" &&
         claimed_origin == committed_origin;
}

bool shell_page_may_run(std::string_view command) {
  // Its title bar and its three buttons (drag, double press, minimise, maximise, close) and the
  // state its maximise button shows.
  constexpr std::array<std::string_view, 5> kActions = {
      "plugin:window|start_dragging", "plugin:window|toggle_maximize", "plugin:window|minimize",
      "plugin:window|close", "plugin:window|is_maximized"};
  for (const auto action : kActions) {
    if (command == action) return true;
  }
  return false;
}

}  // namespace bc
