/*
 * Keeps a record of hidden download files and deletes what an earlier run left behind. Writing
 * turns the set of paths into lines and replaces the journal; cleaning reads that text back,
 * rebuilds the candidate paths and unlinks those that are regular files. The name check stands
 * between reading and unlinking, so a damaged or foreign line leads to no deletion.
 */
#include "webview/page/logic/download_leftovers.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

constexpr std::string_view kReservedPrefix = ".download-";
constexpr std::size_t kRandomPart = 6;

}  // namespace

bool is_reserved_download_name(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The length must match exactly: the prefix has 10 characters, so only a 16-character name
  // passes, such as ".download-Xa8b2Q".
  if (name.size() != kReservedPrefix.size() + kRandomPart || !name.starts_with(kReservedPrefix)) {
    return false;
  }
  for (const char c : name.substr(kReservedPrefix.size())) {
    if (!g_ascii_isalnum(c)) return false;
  }
  return true;
}

std::string download_journal_text(const std::set<std::string>& paths) {
  std::string text;
  for (const auto& path : paths) text += path + "\n";
  return text;
}

std::vector<std::string> leftover_files(std::string_view journal_text) {
  std::vector<std::string> files;
  while (!journal_text.empty()) {
    const auto end = journal_text.find('\n');
    const std::string_view line = journal_text.substr(0, end);
    // Without a final newline the rest is the last line. Emptying the view ends the loop; `end +
    // 1` on npos would wrap to 0 and read the same line forever.
    journal_text =
        end == std::string_view::npos ? std::string_view() : journal_text.substr(end + 1);
    if (!line.starts_with('/') || !is_reserved_download_name(line)) continue;
    files.emplace_back(line);
    // The name check would refuse a suffixed name, so this path is derived from its journaled
    // partner.
    files.push_back(std::string(line) + std::string(kEngineDownloadSuffix));
  }
  return files;
}

void write_download_journal(const std::string& journal_path, const std::set<std::string>& paths) {
  if (paths.empty()) {
    g_unlink(journal_path.c_str());
    return;
  }
  GCharPtr directory(g_path_get_dirname(journal_path.c_str()));
  g_mkdir_with_parents(directory.get(), 0700);
  const std::string text = download_journal_text(paths);
  g_file_set_contents_full(journal_path.c_str(), text.data(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

void remove_download_leftovers(const std::string& journal_path) {
  gchar* raw = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(journal_path.c_str(), &raw, &size, nullptr)) return;
  GCharPtr text(raw);
  for (const auto& file : leftover_files(std::string_view(text.get(), size))) {
    GStatBuf info{};
    // g_lstat does not follow a link, so a link fails the regular-file test even when its target
    // would pass.
    if (g_lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) g_unlink(file.c_str());
  }
  // The journal goes last: if the loop is cut short, the next start still finds the list.
  g_unlink(journal_path.c_str());
}

}  // namespace bc
