/*
 * Locates, reads and replaces the file that holds the window state table. Reading checks the size
 * of the opened file, then hands the stream to the parser. Writing fills a temporary file beside
 * the target, syncs it, renames it over the target and syncs the directory, so a reader finds
 * either the old contents or the new ones in full.
 */
#include "window_state/state_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "window_state/state_format.hpp"

namespace bc {
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;
// A record takes about 250 bytes; a file far beyond any number of windows is not read.
constexpr off_t kMaxStateFileBytes = 1024 * 1024;

Error system_error(const std::string& what, const std::string& path, int error) {
  return Error{what + " " + path + ": " + std::strerror(error)};
}

// Closes a descriptor on every path; `release` hands it back for an explicit, checked close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    // Negative after a failed open or after `release`; there is nothing to close then.
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Leaves -1 behind so the destructor does not close the number again, which another thread may
  // have been given by then.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // The kernel may take only part of the bytes: if 300 of 1000 are written, the loop goes round
    // again with the remaining 700. An interrupted call is repeated with nothing removed.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("Failed to write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok_status();
}

Status sync_directory(const std::string& directory) {
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return system_error("Failed to open", directory, errno);
  if (::fsync(fd.get()) != 0) return system_error("Failed to sync", directory, errno);
  return ok_status();
}

// Writes the temporary file whose name `temp_path` holds and renames it over `path`.
Status replace_with_temporary(int raw_fd, const std::string& temp_path, const std::string& path,
                              std::string_view bytes) {
  FileDescriptor fd(raw_fd);
  if (auto written = write_all(fd.get(), bytes, temp_path); !written) return written;
  // The data must reach the disk before the rename does, or a crash could leave the target name on
  // an empty or partial file.
  if (::fsync(fd.get()) != 0) return system_error("Failed to sync", temp_path, errno);
  // Closing can report a write error that was held back until now, so the result is checked while
  // the old file is still in place.
  if (::close(fd.release()) != 0) return system_error("Failed to close", temp_path, errno);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    return system_error("Failed to replace", path, errno);
  }
  return ok_status();
}

}  // namespace

std::optional<StateFileLocation> state_file_location(const EnvLookup& env,
                                                     const std::string& identifier,
                                                     const std::string& file_name) {
  auto directory = config_directory(env, identifier);
  if (!directory) return std::nullopt;
  return StateFileLocation{*directory, *directory + "/" + file_name};
}

Result<StateTable> read_state_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path.c_str(), "rbe"),
                                                         &std::fclose);
  if (!stream) return system_error("Failed to open", path, errno);
  struct stat info {};
  // Asks the open stream, not the path, so the size belongs to the very file that is read even if
  // the path is replaced meanwhile.
  if (::fstat(::fileno(stream.get()), &info) != 0)
    return system_error("Failed to read", path, errno);
  if (info.st_size > kMaxStateFileBytes) return Error{"window state file too large: " + path};
  // Has to come before the first read from the stream.
  if (std::setvbuf(stream.get(), nullptr, _IOFBF, kReadBuffer) != 0) {
    return Error{"Failed to set up reading " + path};
  }
  return parse_state_table(stream.get());
}

Status write_state_file(const StateFileLocation& location, std::string_view bytes) {
  if (g_mkdir_with_parents(location.directory.c_str(), 0700) != 0) {
    return system_error("Failed to create", location.directory, errno);
  }
  // mkostemp overwrites the X characters in place, so it needs a writable, null-terminated buffer.
  // Keeping the target's directory keeps the rename within one filesystem.
  std::vector<char> temp_path(location.path.begin(), location.path.end());
  for (char c : std::string_view(".XXXXXX")) temp_path.push_back(c);
  temp_path.push_back('\0');
  const int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0)
    return system_error("Failed to create a temporary file in", location.directory, errno);
  const std::string temp(temp_path.data());
  // Whichever step failed, the target has not been replaced; only the temporary file is left to
  // remove.
  if (auto replaced = replace_with_temporary(fd, temp, location.path, bytes); !replaced) {
    ::unlink(temp.c_str());
    return replaced;
  }
  // The rename is only durable once the directory entry is on disk too.
  return sync_directory(location.directory);
}

}  // namespace bc
