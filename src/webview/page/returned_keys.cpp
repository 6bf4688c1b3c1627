#include "webview/page/returned_keys.hpp"

#include <algorithm>
#include <deque>

#include "core/signal_connection.hpp"

namespace bc {
namespace {

constexpr const char* kDataKey = "bc-returned-keys";
// Keys the engine may still hand back; it answers for each within moments, so a few suffice.
constexpr std::size_t kKept = 32;

// What tells one key event from another: no two events of the X server share all of these.
struct KeySeen {
  GdkEventType type;
  guint32 time;
  guint16 keycode;
  guint state;
  bool operator==(const KeySeen&) const = default;
};

struct Trail {
  std::deque<KeySeen> sent;  // to the engine, not yet back

  // Whether `key` is one the engine handed back; it is forgotten then.
  bool take_back(const KeySeen& key) {
    const auto found = std::find(sent.begin(), sent.end(), key);
    if (found == sent.end()) return false;
    sent.erase(found);
    return true;
  }
};

KeySeen seen_of(const GdkEventKey* event) {
  return {event->type, event->time, event->hardware_keycode, event->state};
}

Trail* trail_of(GtkWidget* webview) {
  return static_cast<Trail*>(g_object_get_data(G_OBJECT(webview), kDataKey));
}

// Every key the view gets, before the engine sees it: the first time it goes to the page, the
// second time it is one handed back.
gboolean on_view_key(GtkWidget* webview, GdkEventKey* event, gpointer) {
  Trail* trail = trail_of(webview);
  if (!trail->take_back(seen_of(event))) {
    trail->sent.push_back(seen_of(event));
    if (trail->sent.size() > kKept) trail->sent.pop_front();
  }
  return FALSE;
}

// A key handed back while another widget has the focus still goes to the view.
gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer webview) {
  if (gtk_window_get_focus(GTK_WINDOW(window)) == webview) return FALSE;
  const Trail* trail = trail_of(GTK_WIDGET(webview));
  const KeySeen key = seen_of(event);
  if (std::find(trail->sent.begin(), trail->sent.end(), key) == trail->sent.end()) return FALSE;
  gtk_widget_event(GTK_WIDGET(webview), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

}  // namespace

void connect_returned_keys(GtkWidget* window, WebKitWebView* webview) {
  g_object_set_data_full(G_OBJECT(webview), kDataKey, new Trail(),
                         [](gpointer data) { delete static_cast<Trail*>(data); });
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    connect_for_life(GTK_WIDGET(webview), signal, on_view_key);
    // Tied to the view, which lives as long as the window.
    g_signal_connect_object(window, signal, G_CALLBACK(on_window_key), webview, GConnectFlags(0));
  }
}

}  // namespace bc
