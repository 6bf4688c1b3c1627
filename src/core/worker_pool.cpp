#include "core/worker_pool.hpp"

#include <glib.h>

#include <memory>

namespace bc {
namespace {

void run_task(gpointer data, gpointer /*user_data*/) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

GThreadPool* pool() {
  // Enough threads that a burst of blocking getters still leaves room for other calls; never
  // freed, because commands may still be running while the process ends.
  static GThreadPool* instance = g_thread_pool_new(run_task, nullptr, 8, FALSE, nullptr);
  return instance;
}

}  // namespace

void run_on_worker(std::function<void()> task) {
  g_thread_pool_push(pool(), new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace bc
