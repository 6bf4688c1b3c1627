// What a second launch tells the first instance: its arguments and working directory, as the
// UTF-8 text that a bus message must carry.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace bc {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD, so no argument is lost.
std::string utf8_or_replaced(std::string_view bytes);

// Every argument, program path first, each made valid UTF-8.
std::vector<std::string> forwarded_arguments(const std::vector<std::string>& argv);

// The current working directory; empty when it cannot be read (for example because it was
// deleted) or is not valid UTF-8, since a partly replaced path would name another directory.
std::string forwarded_working_directory();

}  // namespace bc
