/*
 * Words a search's outcome, ruling out no search and no matches before a number is written.
 */
#include "webview/page/logic/find_matches.hpp"

namespace bc {

std::string match_count_text(bool searched, unsigned count, bool more) {
  if (!searched) return {};
  if (count == 0) return "No matches";
  if (more) return std::to_string(count) + "+ matches";
  return std::to_string(count) + (count == 1 ? " match" : " matches");
}

}  // namespace bc
