// Window and web view label patterns: shell-style globs over the whole label, case-sensitive.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace bc {

class LabelGlob {
 public:
  explicit LabelGlob(std::string pattern) : pattern_(std::move(pattern)) {}
  // "*" any run, "?" one character, "[a-z]" one from the set, "[!a]" one outside it.
  bool matches(std::string_view label) const;

 private:
  std::string pattern_;
};

// True when any glob matches; an empty list matches nothing.
bool any_glob_matches(const std::vector<LabelGlob>& globs, std::string_view label);

}  // namespace bc
