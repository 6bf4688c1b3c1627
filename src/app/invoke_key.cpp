/*
 * Makes a random text key: 16 bytes from secure_random, spelled out by z85_encode. The random
 * bytes come from getrandom, and the device files are used only when the kernel lacks that call. A
 * failure at any step is returned as an error, so no key is built from a partly filled buffer.
 */
#include "app/invoke_key.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace bc {
namespace {

constexpr char kZ85Alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

std::string os_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error) + " (os error " + std::to_string(error) +
         ")";
}

Status read_fully(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A read may deliver fewer bytes than asked for, so each round continues after the bytes
    // already stored.
    const ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error("read /dev/urandom", errno)};
    }
    if (n == 0) return Error{"read /dev/urandom: unexpected end of file"};
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Status urandom_fallback(std::span<std::uint8_t> out) {
  // /dev/urandom gives predictable bytes before the pool is seeded; /dev/random turning
  // readable says it is.
  const int random_fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
  if (random_fd < 0) return Error{os_error("open /dev/random", errno)};
  pollfd pfd{random_fd, POLLIN, 0};
  int polled;
  do {
    polled = poll(&pfd, 1, -1);
  } while (polled < 0 && errno == EINTR);
  // close() may overwrite errno, so the value poll left is saved first.
  const int poll_errno = errno;
  close(random_fd);
  if (polled < 0) return Error{os_error("poll /dev/random", poll_errno)};

  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{os_error("open /dev/urandom", errno)};
  auto status = read_fully(fd, out);
  close(fd);
  return status;
}

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() % 4 == 0);
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Digits come out lowest first, so the group is filled from its end. Bytes 0, 0, 0, 86 give
    // the value 86: 86 % 85 = 1, then 1 % 85 = 1, then zeros, which is "00011". Five digits are
    // enough because 85^5 is greater than 2^32.
    for (int d = 4; d >= 0; --d) {
      group[d] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

Status secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The fallback gets the whole span and fills it from the start, whatever was written so far.
      if (errno == ENOSYS) return urandom_fallback(out);
      return Error{os_error("getrandom", errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto status = secure_random(bytes); !status) return Error{status.error()};
  return z85_encode(bytes);
}

}  // namespace bc
