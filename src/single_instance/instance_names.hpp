// The session-bus names under which the first instance is found by later launches.
#pragma once
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace bc {

struct InstanceNames {
  std::string bus_name;     // identifier + ".SingleInstance"
  std::string object_path;  // the bus name as a path: "." → "/", "-" → "_", leading "/"
};

// The object path for a bus name. The bus name itself keeps its "-" characters.
std::string instance_object_path(std::string_view bus_name);

// Both names for an application identifier; an error when either would be rejected by the bus.
Result<InstanceNames> instance_names(std::string_view identifier);

}  // namespace bc
