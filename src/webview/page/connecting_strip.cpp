/*
 * Builds the strip, decides when it appears and hides it again. One Strip record hangs on the
 * strip widget as object data. The window's map event and the page's commit update the wait in
 * that record and then call plan(), which shows the strip, arms a timer that leads back to plan(),
 * or leaves things as they are. The record is deleted with the widget and takes a pending timer
 * along. Handlers look the record up without a null check, so it is attached before any of them is
 * connected.
 */
#include "webview/page/connecting_strip.hpp"

#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/page/logic/first_commit_wait.hpp"

namespace bc {
namespace {

constexpr const char* kDataKey = "bc-connecting-strip";
// A minimum for the row: a theme with a taller button or font makes the strip higher.
constexpr int kHeight = 38;

// Drawn in the desktop theme's own colours, so it follows the light or dark preference.
constexpr const char* kStyle = R"(
#bc-connecting-strip { background-color: @theme_bg_color; color: @theme_fg_color; }
#bc-connecting-strip .product { font-weight: bold; }
#bc-connecting-strip .status { opacity: 0.7; }
)";

struct Strip {
  GtkWindow* window;  // owns the strip
  GtkWidget* strip;
  FirstCommitWait wait;
  // 0 means that no timer is armed; the callback and plan() both reset it, so no id of a finished
  // source is kept.
  guint timer = 0;

  ~Strip() {
    // The timer's callback holds a bare pointer to this record, so it must not outlive it.
    if (timer != 0) g_source_remove(timer);
  }

  // Safe to call again at any point: the earlier timer is dropped first, so at most one is
  // pending. An empty answer from the wait arms nothing, and zero or less means the strip is due
  // now.
  void plan() {
    if (timer != 0) g_source_remove(timer);
    timer = 0;
    const auto left = wait.left(FirstCommitWait::Clock::now());
    if (!left) return;
    if (*left <= FirstCommitWait::Clock::duration::zero()) {
      // gtk_widget_show_all does nothing on a widget that still has this flag, so it is cleared
      // first.
      gtk_widget_set_no_show_all(strip, FALSE);
      gtk_widget_show_all(strip);
      return;
    }
    // One millisecond more, so the check at the end of the wait finds it over.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*left).count() + 1;
    // The cast drops the fraction: 250.6 ms left becomes 250, and the added one makes the timer
    // 251 ms.
    timer = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer data) {
          auto* self = static_cast<Strip*>(data);
          // This source ends on return, so its id is forgotten before plan() runs and perhaps arms
          // a new one.
          self->timer = 0;
          self->plan();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

Strip* strip_of(GtkWidget* strip) {
  return static_cast<Strip*>(g_object_get_data(G_OBJECT(strip), kDataKey));
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer strip) {
  Strip* self = strip_of(GTK_WIDGET(strip));
  self->wait.window_mapped(FirstCommitWait::Clock::now());
  self->plan();
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer strip) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  Strip* self = strip_of(GTK_WIDGET(strip));
  self->wait.page_committed();
  self->plan();
  // Hiding comes last, so the strip ends up hidden whatever plan() did.
  gtk_widget_hide(GTK_WIDGET(strip));
}

// The band moves the window like a title bar, and a double press maximises or restores it.
gboolean on_press(GtkWidget* strip, GdkEventButton* event, gpointer) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkWindow* window = strip_of(strip)->window;
  if (event->type == GDK_2BUTTON_PRESS) {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return TRUE;
  }
  // GTK also reports a third quick press as a type of its own; it is passed on and starts no move.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_window_begin_move_drag(window, static_cast<gint>(event->button),
                             static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time);
  return TRUE;
}

GtkWidget* make_strip_widgets(const std::string& product_name) {
  GtkWidget* strip = gtk_event_box_new();
  gtk_widget_set_name(strip, "bc-connecting-strip");
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(strip), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_size_request(row, -1, kHeight);
  gtk_widget_set_margin_start(row, 14);
  gtk_widget_set_margin_end(row, 8);
  gtk_container_add(GTK_CONTAINER(strip), row);

  GtkWidget* product = gtk_label_new(product_name.c_str());
  GtkWidget* status = gtk_label_new("Connecting\u2026");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_widget_set_name(close, "bc-connecting-close");
  gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
  // Without this a click on the button could take the keyboard focus away from the page.
  gtk_widget_set_can_focus(close, FALSE);
  for (GtkWidget* label : {product, status}) {
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(product), "product");
  gtk_style_context_add_class(gtk_widget_get_style_context(status), "status");
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  return strip;
}

}  // namespace

void add_connecting_strip(GtkWindow* window, GtkWidget* box, WebKitWebView* webview,
                          const std::string& product_name) {
  GtkWidget* strip = make_strip_widgets(product_name);
  auto* state = new Strip{window, strip, {}, 0};
  // From here the widget owns the record, and nothing else may delete it.
  g_object_set_data_full(G_OBJECT(strip), kDataKey, state,
                         [](gpointer data) { delete static_cast<Strip*>(data); });
  // Hidden until it is due, also when the window shows all its children.
  gtk_widget_set_no_show_all(strip, TRUE);
  gtk_box_pack_start(GTK_BOX(box), strip, FALSE, FALSE, 0);

  gtk_widget_add_events(strip, GDK_BUTTON_PRESS_MASK);
  connect_for_life(strip, "button-press-event", on_press);
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(strip));
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  // The close button is found by its type, so any further button put directly in the row would
  // close the window too.
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_BUTTON(child->data)) {
      g_signal_connect_swapped(child->data, "clicked", G_CALLBACK(gtk_window_close), window);
    }
  }
  // Frees only the list; the widgets still belong to the row.
  g_list_free(children);

  // Tied to the strip, so neither handler outlives what it points to.
  g_signal_connect_object(window, "map-event", G_CALLBACK(on_map_event), strip, GConnectFlags(0));
  g_signal_connect_object(webview, "load-changed", G_CALLBACK(on_load_changed), strip,
                          GConnectFlags(0));
  // A window that is already mapped may have had its map event before the handler was connected,
  // so the wait starts here.
  if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
    state->wait.window_mapped(FirstCommitWait::Clock::now());
    state->plan();
  }
}

}  // namespace bc
