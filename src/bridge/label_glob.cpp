#include "bridge/label_glob.hpp"

#include <fnmatch.h>

#include <algorithm>

namespace bc {

bool LabelGlob::matches(std::string_view label) const {
  // fnmatch reads C strings: a label with an embedded NUL would be judged by its first part.
  if (label.find('\0') != std::string_view::npos) return false;
  return fnmatch(pattern_.c_str(), std::string(label).c_str(), 0) == 0;
}

bool any_glob_matches(const std::vector<LabelGlob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(),
                     [&](const LabelGlob& glob) { return glob.matches(label); });
}

}  // namespace bc
