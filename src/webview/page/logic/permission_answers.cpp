/*
 * Keeps each site's answers as text that a user may edit by hand. Loading parses the file line by
 * line into a map. Saving does not go through that map: it reads the file's current text, drops
 * the lines that answer the same key, appends the new answer and writes the result back, so
 * comments and lines it does not understand stay. Both paths recognise an answer through the same
 * line parser.
 */
#include "webview/page/logic/permission_answers.hpp"

#include <glib.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

constexpr const char* kHeader =
    "# What Brightcaster may let each site do, one answer a line: the site, \"notifications\"\n"
    "# or \"geolocation\", then \"allow\" or \"deny\". Delete a line to be asked again the\n"
    "# next time the site wants to.\n";

bool is_space(char c) {
  return g_ascii_isspace(c);
}

// An origin is a scheme, "://" and a host with an optional port; nothing else belongs in it.
bool looks_like_origin(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  const auto host = text.substr(separator + 3);
  // White space is refused because a new origin is written as the first word of a line: a space
  // would shift the fields and a newline would start another line.
  return !host.empty() && host.find_first_of("/?#") == std::string_view::npos &&
         std::none_of(text.begin(), text.end(), is_space);
}

std::optional<PermissionKind> kind_of_word(std::string_view word) {
  // Comparing with permission_kind_word keeps one spelling for reading and writing. A new kind
  // must be added to this list too, or its lines are written but not read back.
  for (const auto kind : {PermissionKind::kNotifications, PermissionKind::kGeolocation}) {
    if (word == permission_kind_word(kind)) return kind;
  }
  return std::nullopt;
}

std::optional<bool> answer_of_word(std::string_view word) {
  if (word == "allow") return true;
  if (word == "deny") return false;
  return std::nullopt;
}

struct Line {
  PermissionKey key;
  bool allowed = false;
};

// One line of the file, when it is an answer.
std::optional<Line> parse_line(const std::string& text) {
  std::istringstream fields(text);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  // The size test comes first so that `words[0]` exists; a word read with >> is never empty, so
  // its first character does too.
  if (words.size() < 2 || words.size() > 3 || words[0][0] == '#') return std::nullopt;
  if (!looks_like_origin(words[0])) return std::nullopt;
  const auto kind = words.size() == 2 ? PermissionKind::kNotifications : kind_of_word(words[1]);
  const auto allowed = answer_of_word(words.back());
  if (!kind || !allowed) return std::nullopt;
  return Line{{words[0], *kind}, *allowed};
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream stream{std::string(text)};
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string_view permission_kind_word(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::kNotifications:
      return "notifications";
    case PermissionKind::kGeolocation:
      return "geolocation";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

PermissionAnswers parse_permission_answers(std::string_view text) {
  PermissionAnswers answers;
  for (const auto& text_line : lines_of(text)) {
    // Assignment, not insertion, so the last line for a key wins.
    if (auto line = parse_line(text_line)) answers[line->key] = line->allowed;
  }
  return answers;
}

std::optional<std::string> with_permission_answer(std::string_view text, const PermissionKey& key,
                                                  bool allowed) {
  if (!looks_like_origin(key.origin)) return std::nullopt;
  // Only empty text gets the header; a file whose header the user deleted does not get it back.
  std::string changed = text.empty() ? kHeader : "";
  for (const auto& text_line : lines_of(text)) {
    const auto line = parse_line(text_line);
    // Drops every earlier answer for the key, the two-word form included. One left behind would
    // take effect again once the user deleted the new line.
    if (line && line->key == key) continue;
    // getline takes the newline off, so each line gets one back. A last line that had none gains
    // it, which keeps the appended answer on a line of its own.
    changed += text_line + "\n";
  }
  changed += key.origin + " " + std::string(permission_kind_word(key.kind)) +
             (allowed ? " allow\n" : " deny\n");
  return changed;
}

PermissionAnswers load_permission_answers(const std::string& path) {
  gchar* contents = nullptr;
  gsize size = 0;
  // A file that cannot be read gives an empty map, the same as a file without answers.
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return {};
  GCharPtr owned(contents);
  return parse_permission_answers(std::string_view(contents, size));
}

Status save_permission_answer(const std::string& path, const PermissionKey& key, bool allowed) {
  gchar* contents = nullptr;
  gsize size = 0;
  GError* read_error = nullptr;
  std::string now;
  if (g_file_get_contents(path.c_str(), &contents, &size, &read_error)) {
    GCharPtr owned(contents);
    // The size is passed along, so the text is not cut at a null byte inside the file.
    now.assign(contents, size);
  } else {
    GErrorPtr error(read_error);
    // A file that is not there yet is started; one that cannot be read is not overwritten.
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      return Error{error->message};
    }
  }
  // For a missing file `now` is still empty here, so the new text begins with the header.
  const auto text = with_permission_answer(now, key, allowed);
  // A refused origin returns before the write, leaving the file as it was.
  if (!text) return Error{"\"" + key.origin + "\" is not a site's origin"};
  GError* raw_error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text->data(), static_cast<gssize>(text->size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw_error)) {
    GErrorPtr error(raw_error);
    return Error{error->message};
  }
  return ok_status();
}

}  // namespace bc
