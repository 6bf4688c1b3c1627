// Where the session bus is: the address a launch connects to for the single-instance guard.
#pragma once
#include <functional>
#include <string>

namespace bc {

// Reads one environment variable; null when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// DBUS_SESSION_BUS_ADDRESS as given (even when it cannot be parsed; connecting then fails);
// when unset, the "bus" socket in XDG_RUNTIME_DIR; when that is unset too, the socket in the
// user's runtime directory under /run/user.
std::string session_bus_address(const EnvironmentLookup& getenv, unsigned uid);

// The same, from this process's environment and user id.
std::string session_bus_address();

}  // namespace bc
