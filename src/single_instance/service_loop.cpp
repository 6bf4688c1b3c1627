#include "single_instance/service_loop.hpp"

namespace bc {

ServiceLoop::ServiceLoop()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

ServiceLoop::~ServiceLoop() {
  if (thread_.joinable()) {
    // Quit from inside the loop: a quit sent before the thread has entered the loop would be
    // forgotten once it does, and the join would never end.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void ServiceLoop::start() {
  g_assert(!thread_.joinable());
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

}  // namespace bc
