/*
 * Validates flag masks by plain comparison, since ALL fills the low bits.
 */
#include "window_state/window_record.hpp"

namespace bc {

Status validate_state_flags(std::uint32_t flags) {
  if (flags > StateFlags::ALL) return Error{"Invalid state flags bits: " + std::to_string(flags)};
  return ok_status();
}

}  // namespace bc
