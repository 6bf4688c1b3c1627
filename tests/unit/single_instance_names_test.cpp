#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/session_bus_address.hpp"
#include "single_instance/instance_names.hpp"

namespace bc {
namespace {

TEST(InstanceNames, DerivesBusNameAndPathFromIdentifier) {
  struct Case {
    const char* identifier;
    const char* bus_name;
    const char* object_path;
  };
  const Case cases[] = {
      {"com.kestrelway.trendcraft.desktop", "com.kestrelway.trendcraft.desktop.SingleInstance",
       "/com/kestrelway/trendcraft/desktop/SingleInstance"},
      // The bus name keeps "-"; only the path, which may not contain it, replaces it.
      {"org.my-app.viewer", "org.my-app.viewer.SingleInstance",
       "/org/my_app/viewer/SingleInstance"},
      {"a-b", "a-b.SingleInstance", "/a_b/SingleInstance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto names = instance_names(c.identifier);
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(names->bus_name, c.bus_name);
    EXPECT_EQ(names->object_path, c.object_path);
  }
}

TEST(InstanceNames, PathKeepsAnExistingLeadingSlash) {
  EXPECT_EQ(instance_object_path("/x.y"), "/x/y");
  EXPECT_EQ(instance_object_path("x.y"), "/x/y");
}

TEST(InstanceNames, RejectsIdentifiersTheBusWouldRefuse) {
  // Element starting with a digit; empty element (the path would hold "//"); a unique name;
  // a character no bus name may hold.
  for (const char* identifier : {"com.1app", "com..app", ":1.app", "com.app$"}) {
    SCOPED_TRACE(identifier);
    EXPECT_FALSE(instance_names(identifier).ok());
  }
}

TEST(SessionBusAddress, FallsBackFromVariableToRuntimeDirToRunUser) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    const char* address;
  };
  const Case cases[] = {
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/x,guid=1"}, {"XDG_RUNTIME_DIR", "/r"}},
       "unix:abstract=/tmp/x,guid=1"},
      // Set but unparsable: passed on as it is; connecting to it fails later.
      {{{"DBUS_SESSION_BUS_ADDRESS", "no address at all"}}, "no address at all"},
      {{{"XDG_RUNTIME_DIR", "/run/user/77"}}, "unix:path=/run/user/77/bus"},
      {{}, "unix:path=/run/user/1234/bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto lookup = [&](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(session_bus_address(lookup, 1234), c.address);
  }
}

}  // namespace
}  // namespace bc
