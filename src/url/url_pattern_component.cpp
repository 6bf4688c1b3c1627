/*
 * Compiles the text of one URL component into a GRegex and matches single component values against
 * it. Compiling parses the text into parts, builds a regular expression with its group names from
 * them, and adapts that to PCRE before GLib sees it. The result is shared as const, and matching
 * keeps its state in a local GMatchInfo.
 */
#include "url/url_pattern_component.hpp"

#include "url/url_pattern_detail.hpp"

namespace bc::urlpattern {
namespace {

// Patterns carry script-engine regular expressions; PCRE reads two of their forms differently:
// "[^]" (any character) and "[]" (no character) would open a class whose first member is "]".
std::string to_pcre(std::string_view regex) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < regex.size(); ++i) {
    const char c = regex[i];
    // An escaped pair is copied whole, so "\[" does not open a class and "\]" does not close one.
    if (c == '\\' && i + 1 < regex.size()) {
      out += regex.substr(i, 2);
      ++i;
      continue;
    }
    if (!in_class && c == '[') {
      // "a[^]b[]" becomes "a[\s\S]b(?!)", where "(?!)" fails at every position. The index skips
      // the rest of the form, as the loop adds one more.
      if (regex.compare(i, 3, "[^]") == 0) {
        out += "[\\s\\S]";
        i += 2;
        continue;
      }
      if (regex.compare(i, 2, "[]") == 0) {
        out += "(?!)";
        ++i;
        continue;
      }
      in_class = true;
    } else if (in_class && c == ']') {
      in_class = false;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::shared_ptr<const CompiledComponent> CompiledComponent::compile(
    const std::string& text, const EncodingCallback& encode, const ComponentOptions& options) {
  const auto parts = parse_pattern_string(to_code_points(text), options, encode);
  auto [regex_text, names, empty_is_unmatched] = generate_regex(parts, options);
  // PCRE2 in UTF mode stands in for the script engine's unicode regular expressions; "$"
  // must not accept a trailing newline.
  int flags = G_REGEX_DOLLAR_ENDONLY;
  if (options.ignore_case) flags |= G_REGEX_CASELESS;
  GError* error = nullptr;
  GRegex* regex = g_regex_new(to_pcre(regex_text).c_str(), static_cast<GRegexCompileFlags>(flags),
                              static_cast<GRegexMatchFlags>(0), &error);
  if (!regex) {
    std::string message = "invalid regular expression in pattern: ";
    message += error->message;
    g_error_free(error);
    throw PatternError(message);
  }
  auto component = std::make_shared<CompiledComponent>();
  component->regex = std::shared_ptr<GRegex>(regex, g_regex_unref);
  // Rebuilt from the parsed parts, so the stored pattern is the normalised text, not the caller's.
  component->pattern = generate_pattern_string(parts, options);
  component->names = std::move(names);
  component->empty_is_unmatched = std::move(empty_is_unmatched);
  return component;
}

std::optional<UrlPatternComponentResult> CompiledComponent::match(const std::string& input) const {
  // GRegex requires a valid UTF-8 subject unless told otherwise; other bytes, including an
  // embedded NUL, count as no match.
  if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) {
    return std::nullopt;
  }
  GMatchInfo* info = nullptr;
  const bool matched =
      g_regex_match_full(regex.get(), input.c_str(), static_cast<gssize>(input.size()), 0,
                         static_cast<GRegexMatchFlags>(0), &info, nullptr);
  std::optional<UrlPatternComponentResult> result;
  if (matched) {
    result.emplace();
    result->input = input;
    for (std::size_t i = 0; i < names.size(); ++i) {
      gint start = -1, end = -1;
      std::optional<std::string> value;
      // Group 0 is the whole match, so names[i] belongs to group i + 1. A group that took no part
      // has start -1; it keeps its name in the result but gets no value, as does an empty one
      // flagged in empty_is_unmatched.
      if (g_match_info_fetch_pos(info, static_cast<gint>(i + 1), &start, &end) && start >= 0 &&
          !(end == start && empty_is_unmatched[i])) {
        value =
            input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
      }
      result->groups[names[i]] = value;
    }
  }
  // GLib sets the match info even when nothing matched, so it is freed on both paths.
  g_match_info_free(info);
  return result;
}

bool CompiledComponent::matches_special_scheme() const {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (match(scheme)) return true;
  }
  return false;
}

}  // namespace bc::urlpattern
