/*
 * Picks the session bus address from the environment, or builds it from the user id.
 */
#include "core/session_bus_address.hpp"

#include <unistd.h>

#include <cstdlib>

namespace bc {

std::string session_bus_address(const EnvironmentLookup& getenv, unsigned uid) {
  // Only null moves on to the next choice; an empty value is returned as it is.
  if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  if (const char* runtime_dir = getenv("XDG_RUNTIME_DIR")) {
    return std::string("unix:path=") + runtime_dir + "/bus";
  }
  // For uid 1000 this gives "unix:path=/run/user/1000/bus".
  return "unix:path=/run/user/" + std::to_string(uid) + "/bus";
}

std::string session_bus_address() {
  return session_bus_address([](const char* name) { return std::getenv(name); }, getuid());
}

}  // namespace bc
