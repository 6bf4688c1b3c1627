/*
 * Compares two origins exactly, once an empty or opaque committed origin is ruled out.
 */
#include "bridge/caller_judge.hpp"

namespace bc {

bool speaks_for_committed_page(std::string_view claimed_origin, std::string_view committed_origin) {
  return !committed_origin.empty() && committed_origin != "null" &&
         claimed_origin == committed_origin;
}

}  // namespace bc
