/*
 * Works out per-user directories as path text, without creating them or checking that they exist.
 * The data and configuration lookups share one rule: an absolute path from the environment wins,
 * otherwise a fixed subdirectory of the home directory is used. A missing home directory travels
 * up as nullopt.
 */
#include "config/places.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace bc {
namespace {

std::optional<std::string> base_directory(const EnvLookup& env, const char* variable,
                                          const char* fallback) {
  // A relative value is ignored as if unset, so the result never depends on the working directory
  // through this variable.
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') return value;
  auto home = home_directory(env);
  if (!home) return std::nullopt;
  return *home + "/" + fallback;
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer from
    // getenv.
    return std::string(value);
  };
}

std::optional<std::string> home_directory(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, so the found pointer is tested too. The
  // directory text lives in the local buffer and must be copied before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::string> data_directory(const EnvLookup& env, const std::string& identifier) {
  auto base = base_directory(env, "XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base + "/" + identifier;
}

std::optional<std::string> config_directory(const EnvLookup& env, const std::string& identifier) {
  auto base = base_directory(env, "XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base + "/" + identifier;
}

}  // namespace bc
