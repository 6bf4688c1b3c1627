// Window and web view label globs. Input: the glob line, then the label.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/label_glob.hpp"
#include "fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bc::fuzz::Lines lines(data, size);
  const std::string pattern(lines.next());
  const std::string label(lines.rest());
  const bool matched = bc::LabelGlob(pattern).matches(label);

  // A glob without special characters is the label itself, nothing more or less.
  const bool literal = pattern.find_first_of("*?[\\") == std::string::npos &&
                       pattern.find('\0') == std::string::npos;
  if (literal && matched != (pattern == label)) std::abort();
  return 0;
}
