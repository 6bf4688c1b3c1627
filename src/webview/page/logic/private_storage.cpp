#include "webview/page/logic/private_storage.hpp"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

Error failure(const std::string& what, const std::string& path, int error) {
  return Error{what + " " + path + ": " + std::strerror(error)};
}

std::string user_name(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_name) return entry->pw_name;
  return "uid " + std::to_string(uid);
}

// Where a link leads in the end, for the command that mends it; the path itself when that
// cannot be told.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string result(real);
  std::free(real);
  return result;
}

// A left-over of a run under another account (sudo), or a link to someone else's place: say
// whose it is and how to give it back, rather than use or change what is not the user's.
Error owned_by_another(const std::string& what, const std::string& path, uid_t owner,
                       bool recursive) {
  const uid_t me = ::geteuid();
  const std::string target = resolved(path);
  std::string text = what + " " + path;
  if (target != path) text += " (a link to " + target + ")";
  GCharPtr quoted(g_shell_quote(target.c_str()));
  text += " belongs to " + user_name(owner) + ", not to " + user_name(me) +
          "; to use it, give it back with: " + (me == 0 ? "" : "sudo ") + "chown " +
          (recursive ? "-R " : "") + user_name(me) + ": " + quoted.get();
  return Error{text};
}

}  // namespace

Status ensure_private_directory(const std::string& directory) {
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) {
    if (errno != ENOENT) return failure("failed to read the data directory", directory, errno);
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
      return failure("failed to create the data directory", directory, errno);
    }
  }
  // A link is followed: what it leads to is the directory that holds the session.
  if (::stat(directory.c_str(), &info) != 0) {
    return failure("failed to read the data directory", directory, errno);
  }
  if (!S_ISDIR(info.st_mode)) return failure("not a directory:", directory, ENOTDIR);
  if (info.st_uid != ::geteuid()) {
    return owned_by_another("the data directory", directory, info.st_uid, true);
  }
  if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), info.st_mode & 0700) != 0) {
    return failure("failed to make the data directory private", directory, errno);
  }
  return ok_status();
}

Status ensure_private_file(const std::string& path) {
  // Whose it is is told before it is opened: a file of another user may not open at all.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return Error{"not a regular file: " + path};
    if (info.st_uid != ::geteuid()) return owned_by_another("the file", path, info.st_uid, false);
  }
  // Non-blocking, so that a FIFO put in the file's place meanwhile cannot hold start-up up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return failure("failed to create", path, errno);
  Status status = ok_status();
  if (::fstat(fd, &info) != 0) {
    status = failure("failed to read", path, errno);
  } else if (!S_ISREG(info.st_mode)) {
    status = Error{"not a regular file: " + path};
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
    status = failure("failed to make private", path, errno);
  }
  ::close(fd);
  return status;
}

}  // namespace bc
