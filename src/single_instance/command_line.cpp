/*
 * Arguments are repaired one by one, while the directory is read into a growing buffer and then
 * accepted whole or given up as an empty text.
 */
#include "single_instance/command_line.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "core/gobject_ptr.hpp"

namespace bc {

std::string utf8_or_replaced(std::string_view bytes) {
  // The size is passed because a string_view need not end in a null byte.
  const GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

std::vector<std::string> forwarded_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> arguments;
  arguments.reserve(argv.size());
  for (const auto& argument : argv) arguments.push_back(utf8_or_replaced(argument));
  return arguments;
}

std::string forwarded_working_directory() {
  std::string buffer(256, '\0');
  // ERANGE means the path did not fit, so 256 bytes become 512, then 1024.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // getcwd may also report an unreachable directory as "(unreachable)/...": not a usable path.
  if (!buffer.starts_with('/') || !g_utf8_validate(buffer.data(), -1, nullptr)) return {};
  return buffer;
}

}  // namespace bc
