/*
 * Creates a directory or file if it is missing, then reads its mode back and strips group and
 * other access. The second step is needed because creation leaves the mode of something that
 * already exists unchanged.
 */
#include "webview/private_storage.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bc {
namespace {

Error failure(const std::string& what, const std::string& path, int error) {
  return Error{what + " " + path + ": " + std::strerror(error)};
}

}  // namespace

Status ensure_private_directory(const std::string& directory) {
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
    return failure("failed to create the data directory", directory, errno);
  }
  struct stat info {};
  // lstat reads a link itself, so a symbolic link to a directory fails the next test with ENOTDIR.
  if (::lstat(directory.c_str(), &info) != 0) {
    return failure("failed to read the data directory", directory, errno);
  }
  if (!S_ISDIR(info.st_mode)) return failure("not a directory:", directory, ENOTDIR);
  // Owner bits are kept, not added: 0755 becomes 0700, while 0500 stays as it is.
  if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), info.st_mode & 0700) != 0) {
    return failure("failed to make the data directory private", directory, errno);
  }
  return ok_status();
}

Status ensure_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure("failed to create", path, errno);
  struct stat info {};
  Status status = ok_status();
  // Failures are stored instead of returned so that the descriptor still gets closed.
  if (::fstat(fd, &info) != 0) {
    status = failure("failed to read", path, errno);
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
    status = failure("failed to make private", path, errno);
  }
  ::close(fd);
  return status;
}

}  // namespace bc
