/*
 * Tasks gather in one queue under the mutex, and an idle callback on the GLib main loop takes them
 * out in batches and runs them. The queue and both flags share that mutex; the main thread's id
 * does not, so bind it before other threads ask for it.
 */
#include "core/dispatcher.hpp"

#include <glib.h>

namespace bc {

Dispatcher& Dispatcher::main() {
  // Never destroyed: worker threads may still post while the process ends.
  static auto* instance = new Dispatcher();
  return *instance;
}

void Dispatcher::bind_to_current_thread() {
  main_thread_ = std::this_thread::get_id();
}

bool Dispatcher::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

bool Dispatcher::post(Task task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(task));
  // One pending callback serves the whole queue: three posts before it runs add one source.
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Dispatcher::drain, this, nullptr);
  }
  return true;
}

bool Dispatcher::run_here_or_post(Task task) {
  if (!on_main_thread()) return post(std::move(task));
  task();
  return true;
}

int Dispatcher::drain(void* self) {
  auto* dispatcher = static_cast<Dispatcher*>(self);
  std::deque<Task> batch;
  {
    // The lock covers only the swap, so a running task can post again without deadlock.
    std::lock_guard lock(dispatcher->mutex_);
    batch.swap(dispatcher->queue_);
    dispatcher->scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

void Dispatcher::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Destroying the tasks breaks their promises, which wakes every waiting caller.
}

}  // namespace bc
