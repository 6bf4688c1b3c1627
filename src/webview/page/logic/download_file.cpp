#include "webview/page/logic/download_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "webview/page/logic/download_names.hpp"

namespace bc {
namespace {

// Past this many taken names something else is wrong; the download gets a name of its own.
constexpr unsigned kMaxNumber = 10000;

// A file system without an atomic no-replace rename gets a hard link and an unlink instead,
// which cannot replace either.
int system_move_without_replacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

int system_move(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? 0 : errno;
}

// A visible name no one else holds, taken by creating the file (so nothing can be replaced),
// and the complete file moved over that empty one of its own. Any file system can do this.
std::optional<std::string> keep_under_name_of_its_own(const std::string& hidden_path,
                                                      const std::string& directory,
                                                      const std::string& safe_name,
                                                      const FileMoves& moves,
                                                      std::string& problem) {
  std::string path = directory + "/" + marked_download_name(safe_name, "XXXXXX");
  const int fd = g_mkstemp_full(path.data(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    problem += "; cannot write to " + directory + ": " + std::strerror(errno);
    return std::nullopt;
  }
  ::close(fd);
  if (const int error = moves.move(hidden_path.c_str(), path.c_str()); error != 0) {
    ::unlink(path.c_str());
    problem += "; cannot name " + path + ": " + std::strerror(error);
    return std::nullopt;
  }
  return path;
}

}  // namespace

Result<std::string> ensure_download_directory(const char* configured, const std::string& home) {
  std::string directory = configured && *configured ? configured : home + "/Downloads";
  if (g_mkdir_with_parents(directory.c_str(), 0755) != 0) {
    return Error{"cannot create " + directory + ": " + std::strerror(errno)};
  }
  return directory;
}

Result<std::string> reserve_hidden_file(const std::string& directory) {
  std::string path = directory + "/.download-XXXXXX";
  // The mode any new file of the user's gets (the umask applies), since this file becomes the
  // download itself once it is complete.
  const int fd = g_mkstemp_full(path.data(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return Error{"cannot write to " + directory + ": " + std::strerror(errno)};
  ::close(fd);
  return path;
}

const FileMoves kSystemFileMoves{system_move_without_replacing, system_move};

PublishedDownload publish_download(const std::string& hidden_path, const std::string& directory,
                                   const std::string& safe_name, const FileMoves& moves) {
  std::string problem;
  for (unsigned n = 0; n <= kMaxNumber && problem.empty(); ++n) {
    const std::string path = directory + "/" + numbered_download_name(safe_name, n);
    const int error = moves.move_without_replacing(hidden_path.c_str(), path.c_str());
    if (error == 0) return {path, {}};
    if (error != EEXIST) problem = "cannot name " + path + ": " + std::strerror(error);
  }
  if (problem.empty()) problem = "no free name for " + safe_name + " in " + directory;
  if (auto kept = keep_under_name_of_its_own(hidden_path, directory, safe_name, moves, problem)) {
    return {*kept, problem};
  }
  return {hidden_path, problem};
}

}  // namespace bc
