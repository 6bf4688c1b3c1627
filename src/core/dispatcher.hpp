// The one way onto the main thread. Work posted here runs on the GLib default main context in
// the order posted; `call` waits for an answer from the main thread.
#pragma once
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/result.hpp"

namespace bc {

class Dispatcher {
 public:
  using Task = std::function<void()>;

  // The process's dispatcher, bound to the thread that first calls `bind_to_current_thread`.
  static Dispatcher& main();

  void bind_to_current_thread();
  bool on_main_thread() const;

  // Queues `task` for a later main-loop iteration. False once the run loop has stopped.
  bool post(Task task);

  // Runs `task` at once when called on the main thread, so work made there does not wait behind
  // what is queued; otherwise posts it. False when it had to be posted and the run loop has
  // stopped.
  bool run_here_or_post(Task task);

  // Runs `fn` on the main thread and returns its answer: inline when already there, otherwise
  // blocks the caller until the main thread has run it. Fails with "runtime error: ..." once the
  // run loop has stopped.
  template <typename T>
  Result<T> call(std::function<Result<T>()> fn) {
    if (on_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    if (!post([promise, fn = std::move(fn)] { promise->set_value(fn()); })) {
      return Error{"runtime error: failed to send message to the webview"};
    }
    try {
      return future.get();
    } catch (const std::future_error&) {
      return Error{"runtime error: failed to receive message from webview"};
    }
  }

  // Stops accepting work and drops what is queued; waiting callers get their error.
  void close();

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<Task> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  std::thread::id main_thread_;
};

}  // namespace bc
