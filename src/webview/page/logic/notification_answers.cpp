/*
 * Turns notification answers into text and back, and loads or saves that text as a whole file.
 * Loading parses line by line into the map; saving formats the map from scratch, so a user's own
 * comments and the lines the parser skipped do not survive a load and save. Both directions apply
 * the same origin check.
 */
#include "webview/page/logic/notification_answers.hpp"

#include <glib.h>

#include <algorithm>
#include <sstream>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

constexpr const char* kHeader =
    "# Which sites may show notifications in Brightcaster, one site a line: \"allow\" or\n"
    "# \"deny\". Delete a site's line to be asked again the next time it wants to.\n";

// A function, because g_ascii_isspace is a macro and cannot be handed to std::any_of.
bool is_space(char c) {
  return g_ascii_isspace(c);
}

// An origin is a scheme, "://" and a host with an optional port; nothing else belongs in it.
bool looks_like_origin(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  const auto host = text.substr(separator + 3);
  return !host.empty() && host.find_first_of("/?#") == std::string_view::npos;
}

}  // namespace

NotificationAnswers parse_notification_answers(std::string_view text) {
  NotificationAnswers answers;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string origin, answer, extra;
    // Exactly two fields pass, as reading a third must fail. `origin[0]` is looked at only after
    // the extraction succeeded, so the string is not empty there.
    if (!(fields >> origin >> answer) || (fields >> extra) || origin[0] == '#') continue;
    if (!looks_like_origin(origin)) continue;
    if (answer == "allow") {
      answers[origin] = true;
    } else if (answer == "deny") {
      // Any other word, "Allow" included, changes nothing, so an earlier answer for the origin
      // stands.
      answers[origin] = false;
    }
  }
  return answers;
}

std::string format_notification_answers(const NotificationAnswers& answers) {
  std::string text = kHeader;
  for (const auto& [origin, allowed] : answers) {
    // An origin never holds white space; one that did could not be read back.
    if (std::any_of(origin.begin(), origin.end(), is_space) || !looks_like_origin(origin)) continue;
    text += origin + (allowed ? " allow\n" : " deny\n");
  }
  return text;
}

NotificationAnswers load_notification_answers(const std::string& path) {
  gchar* contents = nullptr;
  gsize size = 0;
  // On failure `contents` stays null and there is nothing to free, so ownership is taken only
  // afterwards.
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return {};
  GCharPtr owned(contents);
  return parse_notification_answers(std::string_view(contents, size));
}

Status save_notification_answers(const std::string& path, const NotificationAnswers& answers) {
  const std::string text = format_notification_answers(answers);
  GError* raw_error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw_error)) {
    GErrorPtr error(raw_error);
    return Error{error->message};
  }
  return ok_status();
}

}  // namespace bc
