#include "webview/page/logic/download_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "webview/page/logic/download_names.hpp"

namespace bc {
namespace {

// Past this many taken names something else is wrong; the download is not lost, it stays under
// its hidden name and the failure says so.
constexpr unsigned kMaxNumber = 10000;

// Moves `from` to `to` unless `to` exists. A file system without an atomic no-replace rename
// gets a hard link and an unlink instead, which cannot replace either.
int move_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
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

Result<std::string> publish_download(const std::string& hidden_path, const std::string& directory,
                                     const std::string& safe_name) {
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::string path = directory + "/" + numbered_download_name(safe_name, n);
    const int error = move_without_replacing(hidden_path, path);
    if (error == 0) return path;
    if (error != EEXIST) {
      return Error{"cannot name " + path + ": " + std::strerror(error)};
    }
  }
  return Error{"no free name for " + safe_name + " in " + directory};
}

}  // namespace bc
