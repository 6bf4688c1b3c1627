#include "webview/window/state_requests.hpp"
#include "core/signal_connection.hpp"

#include <gdk/gdkwayland.h>

#include <vector>

namespace bc {
namespace {

constexpr char kDataKey[] = "bc-state-requests";
// A compositor may hold back the frames of a window it does not show, and a frame at full screen
// size can take a few hundred milliseconds to draw on a busy machine; requests wait no longer.
constexpr guint kLongestWaitMs = 1000;
constexpr GdkWindowState kSizingStates = static_cast<GdkWindowState>(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

struct StateRequests {
  // Whether the compositor has configured the window since it was last mapped.
  bool configured = false;
  // Between a state change's arrival and the end of the next frame, whose commit carries it.
  bool settling = false;
  guint timeout = 0;
  std::vector<std::function<void()>> waiting;

  ~StateRequests() {
    if (timeout) g_source_remove(timeout);
  }
};

StateRequests* requests_of(GtkWindow* window) {
  return static_cast<StateRequests*>(g_object_get_data(G_OBJECT(window), kDataKey));
}

void on_after_paint(GdkFrameClock* clock, gpointer data);

void run_waiting(GtkWindow* window, StateRequests* requests) {
  requests->settling = false;
  if (requests->timeout) g_source_remove(requests->timeout);
  requests->timeout = 0;
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window))) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), window);
  }
  // A request may start another state change; what it queues then waits for that one.
  const auto waiting = std::move(requests->waiting);
  requests->waiting.clear();
  for (const auto& request : waiting) request();
}

// Connected after GDK's own handler, which commits the frame.
void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* window = GTK_WINDOW(data);
  if (StateRequests* requests = requests_of(window)) run_waiting(window, requests);
}

gboolean on_waited_long_enough(gpointer data) {
  auto* window = GTK_WINDOW(data);
  if (StateRequests* requests = requests_of(window)) {
    requests->timeout = 0;
    requests->configured = true;
    run_waiting(window, requests);
  }
  return G_SOURCE_REMOVE;
}

void wait_no_longer_than_the_longest_wait(GtkWidget* widget, StateRequests* requests) {
  // The StateRequests, and with them this source, go with the window.
  if (!requests->timeout) {
    requests->timeout = g_timeout_add(kLongestWaitMs, on_waited_long_enough, widget);
  }
}

bool on_wayland(GtkWidget* widget) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  return gdk_window && GDK_IS_WAYLAND_WINDOW(gdk_window);
}

// Holds requests until the next frame has been committed.
void settle(GtkWidget* widget, StateRequests* requests) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (requests->settling || !on_wayland(widget) || !clock || !gtk_widget_get_mapped(widget)) return;
  requests->settling = true;
  g_signal_connect_object(clock, "after-paint", G_CALLBACK(on_after_paint), widget,
                          G_CONNECT_AFTER);
  wait_no_longer_than_the_longest_wait(widget, requests);
  // A frame is drawn and committed even when the new state leaves the size as it was.
  gtk_widget_queue_draw(widget);
}

gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  StateRequests* requests = requests_of(GTK_WINDOW(widget));
  if (requests && (event->changed_mask & kSizingStates)) settle(widget, requests);
  return FALSE;
}

// Until the compositor's first configure, GTK keeps a newly mapped window at the size it was
// shown with, and a resize asked for meanwhile is applied only in the frame after it. A maximize
// sent before then has GDK remember the size shown with as the one to restore to, so a start
// that restores a saved size and then maximizes would un-maximize to the default size. Requests
// wait for the frame that follows the first configure.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  StateRequests* requests = requests_of(GTK_WINDOW(widget));
  if (requests && !requests->configured) {
    requests->configured = true;
    settle(widget, requests);
  }
  return FALSE;
}

// A hidden window draws no frames: nothing waits for one.
// Mapped again, it is configured anew.
void on_unmap(GtkWidget* widget, gpointer) {
  StateRequests* requests = requests_of(GTK_WINDOW(widget));
  if (!requests) return;
  requests->configured = false;
  if (requests->settling || !requests->waiting.empty()) run_waiting(GTK_WINDOW(widget), requests);
}

}  // namespace

void track_state_commits(GtkWindow* window) {
  g_object_set_data_full(G_OBJECT(window), kDataKey, new StateRequests,
                         [](gpointer data) { delete static_cast<StateRequests*>(data); });
  GtkWidget* widget = GTK_WIDGET(window);
  connect_for_life(widget, "window-state-event", on_state);
  connect_for_life(widget, "configure-event", on_configure);
  connect_for_life(widget, "unmap", on_unmap);
}

void request_state_change(GtkWindow* window, std::function<void()> request) {
  StateRequests* requests = requests_of(window);
  GtkWidget* widget = GTK_WIDGET(window);
  const bool unconfigured =
      requests && !requests->configured && gtk_widget_get_mapped(widget) && on_wayland(widget);
  if (requests && (requests->settling || unconfigured)) {
    requests->waiting.push_back(std::move(request));
    wait_no_longer_than_the_longest_wait(widget, requests);
    return;
  }
  request();
}

}  // namespace bc
