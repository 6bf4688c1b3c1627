// One instance per session, seen from outside: the real program on the private session bus, with
// the test process either reading the bus or playing the first instance itself.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "desktop.hpp"
#include "offline_proxy.hpp"
#include "program.hpp"
#include "single_instance/service_loop.hpp"

namespace bc::test {
namespace {

constexpr char kBusName[] = "com.kestrelway.trendcraft.desktop.SingleInstance";
constexpr char kObjectPath[] = "/com/kestrelway/trendcraft/desktop/SingleInstance";
constexpr char kInterface[] = "org.SingleInstance.DBus";
constexpr char kMethod[] = "ExecuteCallback";
constexpr char kStateFile[] = "com.kestrelway.trendcraft.desktop/.window-state.json";
// Generous bounds that only catch a launch that hangs; the program's own bus timeout is 5 s.
constexpr Millis kLaunchExit = 30s;
constexpr Millis kWindowAppears = 60s;

// Per-user directories of their own for one launch (or for launches that are meant to share),
// with the program's web traffic kept on this machine.
Env offline_user() {
  Env env = fresh_user_dirs();
  env.merge(offline_env());
  return env;
}

Env with(Env env, const std::string& name, const std::string& value) {
  env[name] = value;
  return env;
}

GObjectPtr<GDBusConnection> connect_to_session_bus() {
  GError* raw_error = nullptr;
  auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  const GErrorPtr error(raw_error);
  if (!connection) ADD_FAILURE() << "no session bus: " << error->message;
  return connection;
}

// A call's reply; null with `error` set when it failed.
GVariant* call(GDBusConnection* bus, const char* destination, const char* path,
               const char* interface, const char* method, GVariant* body, GErrorPtr& error) {
  GError* raw_error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, destination, path, interface, method, body, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &raw_error);
  error.reset(raw_error);
  return reply;
}

bool name_has_owner(GDBusConnection* bus) {
  GErrorPtr error;
  GVariant* reply =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "NameHasOwner", g_variant_new("(s)", kBusName), error);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Windows the window manager manages now, minimized ones included.
int managed_window_count() {
  const auto listing = run_command({"wmctrl", "-l"});
  int count = 0;
  for (char c : listing.out) count += c == '\n' ? 1 : 0;
  return count;
}

// Watches the bus for ReleaseName calls for the guard's name. A name also goes when its owner
// disconnects, so only the call itself shows that the name was given back on purpose.
class ReleaseWatch {
 public:
  ReleaseWatch() : connection_(connect_to_session_bus()) {
    // A monitor may not send, so the calls it sees stop in the filter before GDBus answers them.
    g_dbus_connection_add_filter(connection_.get(), &filter, this, nullptr);
    const char* rules[] = {
        "type='method_call',interface='org.freedesktop.DBus',member='ReleaseName'", nullptr};
    GErrorPtr error;
    GVariant* reply = call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                           g_variant_new("(^asu)", rules, 0u), error);
    EXPECT_TRUE(reply) << error->message;
    if (reply) g_variant_unref(reply);
  }
  bool released() const { return released_; }

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    GVariant* body = g_dbus_message_get_body(message);
    if (incoming && g_strcmp0(g_dbus_message_get_member(message), "ReleaseName") == 0 && body &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
      const char* name = nullptr;
      g_variant_get(body, "(&s)", &name);
      if (g_strcmp0(name, kBusName) == 0) static_cast<ReleaseWatch*>(data)->released_ = true;
    }
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    g_object_unref(message);
    return nullptr;
  }

  GObjectPtr<GDBusConnection> connection_;
  std::atomic<bool> released_ = false;
};

// The real program launched as the first instance, its window waited for.
struct FirstInstance : Program {
  explicit FirstInstance(const Env& env) : Program(env) { shown = wait_for_window(kWindowAppears); }
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
};

TEST(SingleInstance, LaterLaunchesHandOverWithoutWindowOrStateFile) {
  auto bus = connect_to_session_bus();
  const Env env = offline_user();
  FirstInstance first(env);
  ASSERT_TRUE(first.shown);
  ASSERT_TRUE(pump_until([&] { return name_has_owner(bus.get()); }));
  const int windows_before = managed_window_count();
  // Its start page went no further than the local proxy.
  EXPECT_TRUE(pump_until([] { return !refused_requests().empty(); }));

  // The third launch meets the same owner as the second: nobody takes the name over.
  for (const char* launch : {"second", "third"}) {
    SCOPED_TRACE(launch);
    Process later({BC_TESTHOST_BINARY}, env);
    EXPECT_EQ(later.wait(kLaunchExit), 0) << later.err();
    EXPECT_EQ(managed_window_count(), windows_before);
    // The first instance writes the file only when it ends, so any file now is the later one's.
    EXPECT_FALSE(std::filesystem::exists(env.at("XDG_CONFIG_HOME") + "/" + kStateFile));
    EXPECT_TRUE(first.process().running());
  }

  ReleaseWatch watch;
  EXPECT_TRUE(first.close_and_expect_exit_zero(kLaunchExit));
  EXPECT_FALSE(name_has_owner(bus.get()));
  EXPECT_TRUE(pump_until([&] { return watch.released(); }));
}

TEST(SingleInstance, ServedObjectDescribesItselfAndRefusesMalformedCalls) {
  auto bus = connect_to_session_bus();
  FirstInstance first(offline_user());
  ASSERT_TRUE(first.shown);
  ASSERT_TRUE(pump_until([&] { return name_has_owner(bus.get()); }));

  GErrorPtr error;
  GVariant* reply = call(bus.get(), kBusName, kObjectPath, "org.freedesktop.DBus.Introspectable",
                         "Introspect", nullptr, error);
  ASSERT_TRUE(reply) << error->message;
  const char* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_variant_unref(reply);
  ASSERT_TRUE(node);
  GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node, kInterface);
  ASSERT_TRUE(interface);
  GDBusMethodInfo* method = g_dbus_interface_info_lookup_method(interface, kMethod);
  ASSERT_TRUE(method);
  ASSERT_TRUE(method->in_args && method->in_args[0] && method->in_args[1]);
  EXPECT_STREQ(method->in_args[0]->name, "argv");
  EXPECT_STREQ(method->in_args[0]->signature, "as");
  EXPECT_STREQ(method->in_args[1]->name, "cwd");
  EXPECT_STREQ(method->in_args[1]->signature, "s");
  EXPECT_EQ(method->in_args[2], nullptr);
  EXPECT_TRUE(method->out_args == nullptr || method->out_args[0] == nullptr);
  EXPECT_TRUE(interface->properties == nullptr || interface->properties[0] == nullptr);
  EXPECT_TRUE(interface->signals == nullptr || interface->signals[0] == nullptr);
  g_dbus_node_info_unref(node);

  reply =
      call(bus.get(), kBusName, kObjectPath, "org.freedesktop.DBus.Peer", "Ping", nullptr, error);
  EXPECT_TRUE(reply) << error->message;
  if (reply) g_variant_unref(reply);

  // A body that is not ("argv", "cwd") never reaches the callback and harms nothing.
  reply =
      call(bus.get(), kBusName, kObjectPath, kInterface, kMethod, g_variant_new("(s)", "x"), error);
  EXPECT_FALSE(reply);
  if (reply) g_variant_unref(reply);
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS))
      << error->message;
  EXPECT_TRUE(first.process().running());
  EXPECT_TRUE(name_has_owner(bus.get()));
}

TEST(SingleInstance, LaterLaunchDeiconifiesTheMinimizedWindow) {
  const Env env = offline_user();
  FirstInstance first(env);
  ASSERT_TRUE(first.shown);
  const XWindow window = first.window();

  run_command({"xdotool", "windowminimize", std::to_string(window)});
  ASSERT_TRUE(pump_until([&] { return wm_state(window) == 3; }));

  Process later({BC_TESTHOST_BINARY}, env);
  EXPECT_EQ(later.wait(kLaunchExit), 0) << later.err();
  EXPECT_TRUE(pump_until([&] {
    const auto states = net_wm_state(window);
    return wm_state(window) == 1 &&
           std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") == states.end();
  }));
}

TEST(SingleInstance, LaterLaunchRaisesAndFocusesTheWindowBehindAnother) {
  const Env env = offline_user();
  FirstInstance first(env);
  ASSERT_TRUE(first.shown);
  // Another window on top: an unguarded instance of the program (its bus does not exist).
  Process other({BC_TESTHOST_BINARY},
                with(offline_user(), "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"));
  const auto other_window = wait_for_window_of_pid(other.pid(), kWindowAppears);
  ASSERT_TRUE(other_window) << other.err();
  const auto active = [] {
    const auto result = run_command({"xdotool", "getactivewindow"});
    return result.status == 0 ? std::stoul(result.out) : 0ul;
  };
  ASSERT_TRUE(pump_until([&] { return active() == *other_window; }));

  Process later({BC_TESTHOST_BINARY}, env);
  EXPECT_EQ(later.wait(kLaunchExit), 0) << later.err();
  EXPECT_TRUE(pump_until([&] { return active() == first.window(); }));
}

TEST(SingleInstance, WithoutAUsableBusTheProgramRunsUnguarded) {
  auto bus = connect_to_session_bus();
  for (const char* address : {"unix:path=/nonexistent/bus", "this is no bus address"}) {
    SCOPED_TRACE(address);
    const Env env = with(offline_user(), "DBUS_SESSION_BUS_ADDRESS", address);
    FirstInstance unguarded(env);
    ASSERT_TRUE(unguarded.shown);

    // It holds nothing, so a launch with the bus becomes a first instance of its own.
    FirstInstance guarded(offline_user());
    ASSERT_TRUE(guarded.shown);
    EXPECT_TRUE(pump_until([&] { return name_has_owner(bus.get()); }));

    for (auto* instance : {&unguarded, &guarded}) {
      EXPECT_TRUE(instance->close_and_expect_exit_zero(kLaunchExit));
    }
  }
}

// The test process as the first instance: owns the name and serves the object on a thread of
// its own, so the real program can be launched as the second instance and its call inspected.
class FakeFirstInstance {
 public:
  enum class Answer { kEmpty, kError, kNever };

  explicit FakeFirstInstance(Answer answer) : answer_(answer) {
    g_main_context_push_thread_default(loop_.context());
    connection_ = connect_to_session_bus();
    static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.SingleInstance.DBus"><method name="ExecuteCallback">
             <arg name="argv" type="as" direction="in"/><arg name="cwd" type="s" direction="in"/>
           </method></interface></node>)",
        nullptr);
    registration_ = g_dbus_connection_register_object(
        connection_.get(), kObjectPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(loop_.context());
    loop_.start();

    GErrorPtr error;
    GVariant* reply =
        call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kBusName, 4u), error);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    EXPECT_EQ(result, 1u) << "the test could not own the name";
  }

  ~FakeFirstInstance() {
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    std::lock_guard lock(mutex_);
    for (auto* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Gone", "gone");
    }
    // Gives the name back at once, for the next test's first instance.
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  struct Received {
    std::vector<std::string> argv;
    std::string cwd;
  };
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFirstInstance*>(data);
    const char** argv = nullptr;
    const char* cwd = nullptr;
    g_variant_get(parameters, "(^a&s&s)", &argv, &cwd);
    std::lock_guard lock(self->mutex_);
    self->received_.push_back({{argv, argv + g_strv_length(const_cast<char**>(argv))}, cwd});
    g_free(argv);
    switch (self->answer_) {
      case Answer::kEmpty:
        g_dbus_method_invocation_return_value(invocation, nullptr);
        break;
      case Answer::kError:
        g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Refused", "refused");
        break;
      case Answer::kNever:
        self->unanswered_.push_back(invocation);
        break;
    }
  }

  Answer answer_;
  GObjectPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  std::mutex mutex_;
  std::vector<Received> received_;
  std::vector<GDBusMethodInvocation*> unanswered_;
  // Last, so its thread is joined before anything a call in flight could touch is destroyed.
  ServiceLoop loop_;
};

// Runs `body` with the test process in `dir`, so a program launched meanwhile inherits it.
template <typename Body>
void in_directory(const std::filesystem::path& dir, Body body) {
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  body();
  std::filesystem::current_path(saved);
}

TEST(SecondInstance, ForwardsItsArgumentsAndDirectory) {
  FakeFirstInstance first(FakeFirstInstance::Answer::kEmpty);
  const auto here = std::filesystem::canonical(scratch_dir("launch-dir"));
  const std::string program = BC_TESTHOST_BINARY;
  // Every argument arrives, program path first; bytes that are not UTF-8 arrive as U+FFFD.
  const std::vector<std::string> args = {program, "--some-flag", "caf\xc3\xa9", "raw\xff", ""};
  const std::vector<std::string> expected = {program, "--some-flag", "caf\xc3\xa9",
                                             "raw\xef\xbf\xbd", ""};

  std::optional<int> status;
  in_directory(here, [&] {
    Process launched(args, offline_user());
    status = launched.wait(kLaunchExit);
  });
  EXPECT_EQ(status, 0);

  const auto received = first.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].argv, expected);
  EXPECT_EQ(received[0].cwd, here.string());
}

TEST(SecondInstance, SendsAnEmptyDirectoryWhenItsDirectoryIsGone) {
  FakeFirstInstance first(FakeFirstInstance::Answer::kEmpty);
  const auto gone = std::filesystem::path(scratch_dir("deleted-dir"));
  std::optional<int> status;
  in_directory(gone, [&] {
    std::filesystem::remove(gone);
    Process launched({BC_TESTHOST_BINARY}, offline_user());
    status = launched.wait(kLaunchExit);
  });
  EXPECT_EQ(status, 0);
  const auto received = first.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "");
}

TEST(SecondInstance, FindsTheBusThroughTheRuntimeDirectory) {
  // The private bus listens on $XDG_RUNTIME_DIR/bus, so without the address variable the launch
  // must still reach the first instance.
  FakeFirstInstance first(FakeFirstInstance::Answer::kEmpty);
  Process launched({BC_TESTHOST_BINARY}, with(offline_user(), "DBUS_SESSION_BUS_ADDRESS", ""));
  EXPECT_EQ(launched.wait(kLaunchExit), 0) << launched.err();
  EXPECT_EQ(first.received().size(), 1u);
}

TEST(SecondInstance, ExitsWithZeroWhateverTheFirstInstanceAnswers) {
  for (auto answer : {FakeFirstInstance::Answer::kError, FakeFirstInstance::Answer::kNever}) {
    SCOPED_TRACE(answer == FakeFirstInstance::Answer::kError ? "error" : "no answer");
    FakeFirstInstance first(answer);
    Process launched({BC_TESTHOST_BINARY}, offline_user());
    EXPECT_EQ(launched.wait(kLaunchExit), 0) << launched.err();
    EXPECT_EQ(first.received().size(), 1u);
  }
}

}  // namespace
}  // namespace bc::test
