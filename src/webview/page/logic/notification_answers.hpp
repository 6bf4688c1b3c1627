// The user's answers to "may this site show notifications?", one origin a line in a small text
// file in the per-user data directory. The user takes an answer back by deleting its line.
// Free of GTK.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace bc {

// The file's name inside the data directory.
inline constexpr const char* kNotificationAnswersFile = "notification-permissions";

// Origin ("https://www.example.com") -> true for allowed, false for refused.
using NotificationAnswers = std::map<std::string, bool>;

// Reads lines of the form "<origin> allow" or "<origin> deny". Blank lines, lines starting
// with "#" and lines of any other form are skipped; a later line for an origin wins.
NotificationAnswers parse_notification_answers(std::string_view text);

// The file's text: a comment that says how to take an answer back, then one line per origin.
std::string format_notification_answers(const NotificationAnswers& answers);

// Reads the file; a missing or unreadable file holds no answers.
NotificationAnswers load_notification_answers(const std::string& path);

// Replaces the file as a whole (a new file renamed over the old one), readable by the user
// only. Error: it cannot be written.
Status save_notification_answers(const std::string& path, const NotificationAnswers& answers);

}  // namespace bc
