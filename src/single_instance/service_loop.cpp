#include "single_instance/service_loop.hpp"

namespace bc {

ServiceLoop::ServiceLoop()
    : context_(RefPtr<GMainContext>::adopt(g_main_context_new())),
      loop_(RefPtr<GMainLoop>::adopt(g_main_loop_new(context_.get(), FALSE))) {}

ServiceLoop::~ServiceLoop() {
  if (thread_.joinable()) {
    // Quit from inside the loop: a quit sent before the thread has entered the loop would be
    // forgotten once it does, and the join would never end.
    const auto quit = RefPtr<GSource>::adopt(g_idle_source_new());
    g_source_set_callback(
        quit.get(),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get(), nullptr);
    g_source_attach(quit.get(), context_.get());
    thread_.join();
  }
}

void ServiceLoop::start() {
  g_assert(!thread_.joinable());
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_.get());
    g_main_loop_run(loop_.get());
    g_main_context_pop_thread_default(context_.get());
  });
}

}  // namespace bc
