// The part list of one URL component's pattern, and what is generated from it: the regular
// expression with its group names, and the normalised pattern text.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bc::urlpattern {

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regular expression of a kRegexp part
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct ComponentOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

inline ComponentOptions default_options() {
  return {};
}
inline ComponentOptions hostname_options() {
  return {".", "", false};
}
inline ComponentOptions pathname_options() {
  return {"/", "/", false};
}

// Canonicalises fixed text of the component; throws PatternError when it cannot.
using EncodingCallback = std::function<std::string(const std::string&)>;

std::vector<Part> parse_pattern_string(std::u32string_view input, const ComponentOptions& options,
                                       const EncodingCallback& encode);

struct RegexAndNames {
  std::string regex;
  std::vector<std::string> names;
  // Per group: an optional full wildcard standing alone, "(.*)?". The script engine never lets
  // an optional group match the empty text (the group is then left out, undefined), where PCRE
  // captures "" at the same place; the wildcard takes its longest text first, so the overall
  // match is the same either way, and such an empty capture reads as no capture.
  std::vector<bool> empty_is_unmatched;
};
RegexAndNames generate_regex(const std::vector<Part>& parts, const ComponentOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const ComponentOptions& options);

std::string escape_regexp_string(std::string_view text);
std::string escape_pattern_string(std::string_view text);

}  // namespace bc::urlpattern
