/*
 * Derives the bus name from the identifier and the object path from that name, then has GLib check
 * both.
 */
#include "single_instance/instance_names.hpp"

#include <gio/gio.h>

namespace bc {

std::string instance_object_path(std::string_view bus_name) {
  std::string path;
  path.reserve(bus_name.size() + 1);
  // "org.my-app.SingleInstance" becomes "/org/my_app/SingleInstance".
  if (!bus_name.starts_with('/')) path.push_back('/');
  for (char c : bus_name) {
    if (c == '.') {
      path.push_back('/');
    } else if (c == '-') {
      path.push_back('_');
    } else {
      path.push_back(c);
    }
  }
  return path;
}

Result<InstanceNames> instance_names(std::string_view identifier) {
  InstanceNames names;
  names.bus_name = std::string(identifier) + ".SingleInstance";
  names.object_path = instance_object_path(names.bus_name);
  // g_dbus_is_name also accepts unique names such as ":1.42", which the bus assigns itself, so
  // they are ruled out separately.
  if (!g_dbus_is_name(names.bus_name.c_str()) || g_dbus_is_unique_name(names.bus_name.c_str())) {
    return Error{"invalid bus name: " + names.bus_name};
  }
  if (!g_variant_is_object_path(names.object_path.c_str())) {
    return Error{"invalid object path: " + names.object_path};
  }
  return names;
}

}  // namespace bc
