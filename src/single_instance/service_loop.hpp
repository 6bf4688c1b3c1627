// A GLib main context driven by a thread of its own, so bus calls addressed to objects
// registered under it are served off the main thread.
#pragma once
#include <glib.h>

#include <thread>

#include "core/ref_ptr.hpp"

namespace bc {

class ServiceLoop {
 public:
  ServiceLoop();
  // Stops the thread and waits for it.
  ~ServiceLoop();
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;

  // The context to push as thread-default while registering what it is to serve. Registering
  // must happen before `start`, because a context can be pushed only while no thread runs it.
  GMainContext* context() const { return context_.get(); }

  // Starts the thread that runs the context until destruction. At most once.
  void start();

 private:
  RefPtr<GMainContext> context_;
  RefPtr<GMainLoop> loop_;
  std::thread thread_;
};

}  // namespace bc
