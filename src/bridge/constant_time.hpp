// Comparing secrets without leaking how much of them matched through timing.
#pragma once
#include <string_view>

namespace bc {

// Equal lengths and equal bytes. The time taken depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace bc
