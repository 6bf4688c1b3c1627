#include "app/session_signals.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "app/application.hpp"

namespace bc {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

struct Watch {
  Application* app = nullptr;
  guint sources[std::size(kSignals)] = {};
};

Watch& watch() {
  static Watch instance;
  return instance;
}

gboolean on_signal(gpointer data) {
  const int signum = GPOINTER_TO_INT(data);
  Watch& w = watch();
  // From here on each of them has the system's own effect, so a second one ends the process at
  // once, wherever the orderly end is.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (w.sources[i] != 0) g_source_remove(w.sources[i]);
    w.sources[i] = 0;
    std::signal(kSignals[i], SIG_DFL);
  }
  // An end that hangs (a window that will not go, an engine that does not answer) must not keep
  // a logout waiting.
  std::thread([signum] {
    std::this_thread::sleep_for(kEndLimit);
    _exit(128 + signum);
  }).detach();
  w.app->end_session();
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_session_signals(Application& app) {
  Watch& w = watch();
  w.app = &app;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    w.sources[i] = g_unix_signal_add(kSignals[i], on_signal, GINT_TO_POINTER(kSignals[i]));
  }
}

}  // namespace bc
