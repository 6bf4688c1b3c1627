/*
 * Compiles the pattern text of one URL component into a regular expression and runs it against
 * component values. The text is parsed once into parts, and both the expression and the normalised
 * pattern text are generated from those parts, so the two describe the same pattern. Group names
 * are kept in capture order, which is how matching ties a captured range back to its name.
 * Compiling throws on bad text, while matching reports failure as nullopt.
 */
#include "bridge/url_pattern_component.hpp"

#include "bridge/url_pattern_detail.hpp"

namespace bc {

std::shared_ptr<const UrlPattern::Component> UrlPattern::Component::compile(
    const std::string& text, const urlpattern::EncodingCallback& encode,
    const urlpattern::ComponentOptions& options) {
  using namespace urlpattern;
  const auto parts = parse_pattern_string(to_code_points(text), options, encode);
  auto [regex_text, names] = generate_regex(parts, options);
  // PCRE2 in UTF mode stands in for the script engine's unicode regular expressions; "$"
  // must not accept a trailing newline.
  int flags = G_REGEX_DOLLAR_ENDONLY;
  if (options.ignore_case) flags |= G_REGEX_CASELESS;
  GError* error = nullptr;
  GRegex* regex = g_regex_new(regex_text.c_str(), static_cast<GRegexCompileFlags>(flags),
                              static_cast<GRegexMatchFlags>(0), &error);
  if (!regex) {
    std::string message = "invalid regular expression in pattern: ";
    // The message is copied out first because g_error_free releases the text it points to.
    message += error->message;
    g_error_free(error);
    throw PatternError(message);
  }
  auto component = std::make_shared<Component>();
  // The shared pointer takes over the reference g_regex_new returned, so the expression is
  // released with its last owner.
  component->regex = std::shared_ptr<GRegex>(regex, g_regex_unref);
  component->pattern = generate_pattern_string(parts, options);
  component->names = std::move(names);
  for (const auto& part : parts) {
    if (part.type == PartType::kRegexp) component->has_regexp_groups = true;
  }
  return component;
}

std::optional<UrlPatternComponentResult> UrlPattern::Component::match(
    const std::string& input) const {
  // GRegex expects valid UTF-8 here. With an explicit length, g_utf8_validate also rejects
  // embedded NUL bytes, so such input counts as no match.
  if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) {
    return std::nullopt;
  }
  // GLib fills this in even when nothing matches, so it is freed on both paths below.
  GMatchInfo* info = nullptr;
  const bool matched = g_regex_match_full(regex.get(), input.c_str(),
                                          static_cast<gssize>(input.size()), 0,
                                          static_cast<GRegexMatchFlags>(0), &info, nullptr);
  std::optional<UrlPatternComponentResult> result;
  if (matched) {
    result.emplace();
    result->input = input;
    for (std::size_t i = 0; i < names.size(); ++i) {
      gint start = -1, end = -1;
      std::optional<std::string> value;
      // Capture 0 is the whole match, so names[i] belongs to capture i + 1. Positions are byte
      // offsets: 1 to 3 in "/ab" gives substr(1, 2), "ab". A group that took no part has start -1
      // and stays nullopt, whereas one that matched nothing has start equal to end and yields an
      // empty string.
      if (g_match_info_fetch_pos(info, static_cast<gint>(i + 1), &start, &end) && start >= 0) {
        value = input.substr(static_cast<std::size_t>(start),
                             static_cast<std::size_t>(end - start));
      }
      result->groups[names[i]] = value;
    }
  }
  g_match_info_free(info);
  return result;
}

// Tries the schemes in turn and stops at the first hit, so a pattern accepting both http and https
// is settled at "http".
bool UrlPattern::Component::matches_special_scheme() const {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (match(scheme)) return true;
  }
  return false;
}

}  // namespace bc
