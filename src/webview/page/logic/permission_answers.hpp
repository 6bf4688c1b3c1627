// The user's answers to the permission questions ("may this site show notifications?", "may it
// know your location?"), one answer a line in a small text file in the per-user data directory.
// The user takes an answer back by deleting its line. Free of GTK.
#pragma once
#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace bc {

// The file's name inside the data directory; it held notification answers only at first.
inline constexpr const char* kPermissionAnswersFile = "notification-permissions";

enum class PermissionKind { kNotifications, kGeolocation };

// The word for a kind in the file: "notifications", "geolocation".
std::string_view permission_kind_word(PermissionKind kind);

struct PermissionKey {
  std::string origin;  // "https://www.example.com"
  PermissionKind kind = PermissionKind::kNotifications;
  auto operator<=>(const PermissionKey&) const = default;
};

// true for allowed, false for refused.
using PermissionAnswers = std::map<PermissionKey, bool>;

// Reads lines of the form "<origin> <kind> allow" or "<origin> <kind> deny", and the older
// "<origin> allow" and "<origin> deny", which answer for notifications. Blank lines, lines
// starting with "#" and lines of any other form (an unknown kind among them) are skipped; a
// later line for an origin and kind wins.
PermissionAnswers parse_permission_answers(std::string_view text);

// The file's text with one answer changed: the lines for that origin and kind give way to one
// new line at the end, and every other line stays as it is, comments and lines of unknown form
// among them. An empty text starts with a comment that says how to take an answer back.
// nullopt for an origin that could not be read back (white space, a path).
std::optional<std::string> with_permission_answer(std::string_view text, const PermissionKey& key,
                                                  bool allowed);

// Reads the file; a missing or unreadable file holds no answers.
PermissionAnswers load_permission_answers(const std::string& path);

// Changes one answer in the file as it is now on disk, so a line the user deleted meanwhile
// stays deleted, and replaces the file as a whole (a new file renamed over the old one),
// readable by the user only. Error: the file cannot be written, or the origin is not one.
Status save_permission_answer(const std::string& path, const PermissionKey& key, bool allowed);

}  // namespace bc
