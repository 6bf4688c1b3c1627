// Brightcaster: the hosted service in a frameless window of its own.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/invoke_key.hpp"
#include "bc/build_settings.hpp"
#include "bridge/script_assembly.hpp"
#include "config/config_record.hpp"
#include "config/service_host.hpp"
#include "single_instance/bring_forward.hpp"
#include "single_instance/single_instance_plugin.hpp"
#include "webview/page/downloads.hpp"
#include "window_state/state_file.hpp"
#include "window_state/window_record.hpp"
#include "window_state/window_state_plugin.hpp"

namespace {

// 8 MiB, or 8388608 bytes. The error text in build_configuration_on_thread spells out the same
// size, so change both together.
constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Filled on the builder thread and read after the join, so it needs no lock. main dereferences
// both fields unchecked, which holds because a failed build ends the process.
struct Configuration {
  std::optional<bc::ConfigRecord> record;
  std::optional<bc::PackageInfo> package;
};

void* build_configuration(void* out) {
  auto* configuration = static_cast<Configuration*>(out);
  // An exception leaving a thread's start function would end in std::terminate; catching it here
  // gives a message and a chosen exit status instead.
  try {
    configuration->record = bc::build_config_record(std::string(bc::build::kServiceHost));
    configuration->package = bc::build_package_info();
  } catch (...) {
    std::fputs("building the application configuration failed\n", stderr);
    // _Exit runs no static destructors or atexit handlers, which would otherwise run on this
    // thread while the main thread waits in the join.
    std::_Exit(101);
  }
  return nullptr;
}

// The configuration is built on a thread with a fixed, generous stack, whatever the main
// thread's stack size is.
Configuration build_configuration_on_thread() {
  Configuration configuration;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigThreadStack);
  pthread_t thread;
  // The thread writes into a local of this function, so the join has to come before the return.
  // pthread_create returns its error number rather than setting errno, hence strerror(error)
  // below.
  const int error = pthread_create(&thread, &attributes, build_configuration, &configuration);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n",
                 std::strerror(error), error);
    std::exit(101);
  }
  // The thread handle is valid until the join, even if the thread has already finished, so the
  // name is set first.
  pthread_setname_np(thread, "config-builder");
  pthread_join(thread, nullptr);
  return configuration;
}

}  // namespace

int main(int argc, char** argv) {
  auto invoke_key = bc::make_invoke_key();
  if (!invoke_key) {
    std::fprintf(stderr, "called `Result::unwrap()` on an `Err` value: %s\n",
                 invoke_key.error().c_str());
    return 101;
  }
  // The script is rendered while the key is still here; the key is moved into the application
  // further down.
  std::string invoke_script = bc::render_bridge_world_script(*invoke_key);

  const std::string identifier(bc::build::kAppIdentifier);
  std::vector<std::unique_ptr<bc::Plugin>> plugins;
  auto guard = std::make_unique<bc::SingleInstancePlugin>(
      bc::bring_main_window_forward, identifier, std::vector<std::string>(argv, argv + argc));
  // Moving the unique_ptr into the list leaves the plugin at the same address, so this reference
  // still holds afterwards, for as long as the plugin's new owner keeps it.
  const bc::SingleInstancePlugin& instance = *guard;
  plugins.push_back(std::move(guard));
  plugins.push_back(
      std::make_unique<bc::WindowStatePlugin>(bc::StateFlags::ALL, bc::kStateFileName, identifier));

  Configuration configuration = build_configuration_on_thread();
  bc::Application app(std::move(*configuration.record), std::move(*configuration.package),
                      std::move(*invoke_key), std::move(invoke_script), std::move(plugins));
  if (auto status = app.build(); !status) {
    std::fprintf(stderr, "Uygulama baslatilamadi: %s\n", status.error().c_str());
    return 101;
  }
  // What a run that could not end in order left of its downloads is the one instance's to
  // remove; without the name, another instance may be downloading.
  if (instance.owns_name()) bc::remove_download_leftovers_of(identifier);
  return app.run();
}
