// Several scripts for a page as one evaluation.
#pragma once
#include <string>
#include <vector>

namespace bc {

// Several scripts as one evaluation, run in order. Each runs in a try block of its own, so one
// that throws (through a page's own callback, say) does not keep the others from running. A
// single script is returned as it is.
std::string joined_scripts(const std::vector<std::string>& scripts);

}  // namespace bc
