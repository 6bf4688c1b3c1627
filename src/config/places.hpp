// Per-user directories derived from the application identifier, by the XDG base-directory rules.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace bc {

// Reads an environment variable; nullopt when unset. Injectable so tests can drive the rules.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// HOME when set and non-empty, else the password database entry of the current user.
std::optional<std::string> home_directory(const EnvLookup& env);

// <base>/<identifier>, where base is $XDG_DATA_HOME when set, non-empty and absolute, else
// <home>/.local/share. nullopt when no home directory can be found.
std::optional<std::string> data_directory(const EnvLookup& env, const std::string& identifier);

// The same for $XDG_CONFIG_HOME and <home>/.config.
std::optional<std::string> config_directory(const EnvLookup& env, const std::string& identifier);

}  // namespace bc
