// How much one bridge call may carry. The service's calls are a few hundred bytes; the limit
// leaves room for any payload a page could sensibly hand a command while keeping what a hostile
// page can make the shell copy and parse small.
#pragma once
#include <cstddef>

namespace bc {

// Longest request body on the `ipc` scheme and longest script-message text, in bytes.
inline constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

}  // namespace bc
