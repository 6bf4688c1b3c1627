#include "webview/window/maximize_sequence.hpp"

#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/window/state_requests.hpp"

namespace bc {
namespace {

struct MaximizeSteps {
  GObjectPtr<GtkWindow> window;
  bool resizable;
  int step = 0;
};

gboolean run_step(gpointer data);

// A window manager may read the size hints only when it gets to the maximize request; had the
// fixed size come back by then, it would refuse. So a fixed-size window gets its size restriction
// back once it is reported maximized, or when that has not happened within a second.
constexpr guint kLongestMaximizeWaitMs = 1000;

struct FixedSizeReturn {
  GObjectPtr<GtkWindow> window;
  SignalConnection state_change;
  guint timeout = 0;
};

void give_fixed_size_back(FixedSizeReturn* pending) {
  pending->state_change.disconnect();
  if (pending->timeout) g_source_remove(pending->timeout);
  gtk_window_set_resizable(pending->window.get(), FALSE);
  delete pending;
}

gboolean on_maximized(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) {
    give_fixed_size_back(static_cast<FixedSizeReturn*>(data));
  }
  return FALSE;
}

void fix_size_once_maximized(GObjectPtr<GtkWindow> window) {
  auto* pending = new FixedSizeReturn{std::move(window), {}, 0};
  pending->state_change =
      connect(GTK_WIDGET(pending->window.get()), "window-state-event", on_maximized, pending);
  pending->timeout = g_timeout_add(
      kLongestMaximizeWaitMs,
      +[](gpointer data) {
        auto* waited = static_cast<FixedSizeReturn*>(data);
        waited->timeout = 0;
        give_fixed_size_back(waited);
        return G_SOURCE_REMOVE;
      },
      pending);
}

void queue_step(GObjectPtr<GtkWindow> window, bool resizable, int step) {
  auto* steps = new MaximizeSteps{std::move(window), resizable, step};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_step, steps,
                  [](gpointer data) { delete static_cast<MaximizeSteps*>(data); });
}

gboolean run_step(gpointer data) {
  auto* steps = static_cast<MaximizeSteps*>(data);
  switch (steps->step++) {
    case 0:
      gtk_window_set_resizable(steps->window.get(), TRUE);
      // GTK hands new size hints to the window manager only at its next layout pass, which
      // would come after the maximize request; hand them over now so the request is honoured.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_container_check_resize(GTK_CONTAINER(steps->window.get()));
      G_GNUC_END_IGNORE_DEPRECATIONS
      gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(steps->window.get())));
      return G_SOURCE_CONTINUE;
    case 1:
      // The request may have to wait for the window's last state change to be committed; the
      // size restriction comes back only after it has gone out.
      request_state_change(steps->window.get(),
                           [window = steps->window, resizable = steps->resizable] {
                             gtk_window_maximize(window.get());
                             if (resizable) {
                               queue_step(window, resizable, 2);
                             } else {
                               fix_size_once_maximized(window);
                             }
                           });
      return G_SOURCE_REMOVE;
    default:
      gtk_window_set_resizable(steps->window.get(), steps->resizable);
      return G_SOURCE_REMOVE;
  }
}

}  // namespace

void queue_maximize(GtkWindow* window, bool resizable) {
  queue_step(GObjectPtr<GtkWindow>::add_ref(window), resizable, 0);
}

}  // namespace bc
