#include "webview/page/find_bar.hpp"

#include <string>

#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/page/logic/find_matches.hpp"
#include "webview/page/logic/window_keys.hpp"
#include "webview/page/window_keys.hpp"

namespace bc {
namespace {

constexpr const char* kStateKey = "bc-find-bar-state";
constexpr const char* kBarKey = "bc-find-bar";
// Enough to say "many"; counting every match of a single letter on a long page costs more.
constexpr guint kMostMatches = 1000;
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// Drawn in the desktop theme's own colours, as the connecting strip is.
constexpr const char* kStyle = R"(
#bc-find-bar { background-color: @theme_bg_color; color: @theme_fg_color;
               border: 1px solid @borders; border-radius: 6px; }
#bc-find-bar .count { opacity: 0.7; }
)";

struct FindBar {
  GObjectPtr<WebKitWebView> webview;
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;

  WebKitFindController* finder() const {
    return webkit_web_view_get_find_controller(webview.get());
  }
  std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry)); }
  void show_count(const std::string& text) const {
    gtk_label_set_text(GTK_LABEL(count), text.c_str());
  }

  void search() const {
    const std::string wanted = text();
    if (wanted.empty()) {
      webkit_find_controller_search_finish(finder());
      show_count(match_count_text(false, 0, false));
      return;
    }
    webkit_find_controller_search(finder(), wanted.c_str(), kOptions, kMostMatches);
  }

  void step(bool forward) const {
    if (text().empty()) return;
    // A step after the text changed searches the new text first.
    if (g_strcmp0(webkit_find_controller_get_search_text(finder()), text().c_str()) != 0) {
      search();
      return;
    }
    if (forward) {
      webkit_find_controller_search_next(finder());
    } else {
      webkit_find_controller_search_previous(finder());
    }
  }

  void close() const {
    webkit_find_controller_search_finish(finder());
    gtk_widget_grab_focus(GTK_WIDGET(webview.get()));
    gtk_widget_hide(bar);
  }
};

FindBar* state_of(GtkWidget* bar) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(bar), kStateKey));
}

FindBar* find_bar_of(WebKitWebView* webview) {
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(webview), kBarKey));
  return bar ? state_of(bar) : nullptr;
}

void on_found(WebKitFindController*, guint count, gpointer bar) {
  // More than the most asked for comes as G_MAXUINT.
  const bool more = count == G_MAXUINT;
  state_of(GTK_WIDGET(bar))->show_count(match_count_text(true, more ? kMostMatches : count, more));
}

void on_not_found(WebKitFindController*, gpointer bar) {
  state_of(GTK_WIDGET(bar))->show_count(match_count_text(true, 0, false));
}

// A new page in the view has no marks yet: the open bar searches it again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer bar) {
  if (load != WEBKIT_LOAD_FINISHED || !gtk_widget_get_visible(GTK_WIDGET(bar))) return;
  state_of(GTK_WIDGET(bar))->search();
}

// The text field's own keys come after these: Enter steps instead of activating, and Escape
// closes the bar.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer bar) {
  const FindBar* self = state_of(GTK_WIDGET(bar));
  switch (find_bar_key_of(event->keyval, key_modifiers_of(event->state))) {
    case FindBarKey::kNext:
      self->step(true);
      return TRUE;
    case FindBarKey::kPrevious:
      self->step(false);
      return TRUE;
    case FindBarKey::kClose:
      self->close();
      return TRUE;
    case FindBarKey::kNone:
      return FALSE;
  }
  return FALSE;
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  // The focus stays in the text field.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

void add_find_bar(GtkOverlay* overlay, WebKitWebView* webview) {
  // An event box draws its background and keeps presses on the bar from the page below.
  GtkWidget* bar = gtk_event_box_new();
  gtk_widget_set_name(bar, kBarKey);
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Lower left: the lower right corner is the download panel's.
  gtk_widget_set_halign(bar, GTK_ALIGN_START);
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  gtk_widget_set_margin_start(bar, 16);
  gtk_widget_set_margin_bottom(bar, 16);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  for (auto* set_margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end,
                           gtk_widget_set_margin_top, gtk_widget_set_margin_bottom}) {
    set_margin(row, 6);
  }
  gtk_container_add(GTK_CONTAINER(bar), row);
  GtkWidget* entry = gtk_search_entry_new();
  gtk_widget_set_name(entry, "bc-find-text");
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 22);
  GtkWidget* count = gtk_label_new("");
  gtk_widget_set_name(count, "bc-find-count");
  gtk_style_context_add_class(gtk_widget_get_style_context(count), "count");
  gtk_label_set_width_chars(GTK_LABEL(count), 11);
  GtkWidget* previous = icon_button("go-up-symbolic", "Previous match");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match");
  GtkWidget* close = icon_button("window-close-symbolic", "Close");
  for (GtkWidget* child : {entry, count, previous, next, close}) {
    gtk_widget_set_valign(child, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row), child, FALSE, FALSE, 0);
  }

  auto* state = new FindBar{GObjectPtr<WebKitWebView>::add_ref(webview), bar, entry, count};
  g_object_set_data_full(G_OBJECT(bar), kStateKey, state,
                         [](gpointer data) { delete static_cast<FindBar*>(data); });
  g_object_set_data(G_OBJECT(webview), kBarKey, bar);
  // The bar holds the view, so the view is there to be told the bar is gone.
  connect_for_life(
      bar, "destroy", +[](GtkWidget* widget, gpointer) {
        g_object_set_data(G_OBJECT(state_of(widget)->webview.get()), kBarKey, nullptr);
      });

  g_signal_connect_swapped(entry, "search-changed",
                           G_CALLBACK(+[](GtkWidget* widget) { state_of(widget)->search(); }), bar);
  connect_for_life(entry, "key-press-event", on_entry_key, bar);
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK(+[](GtkWidget* widget) { state_of(widget)->step(false); }),
                           bar);
  g_signal_connect_swapped(
      next, "clicked", G_CALLBACK(+[](GtkWidget* widget) { state_of(widget)->step(true); }), bar);
  g_signal_connect_swapped(close, "clicked",
                           G_CALLBACK(+[](GtkWidget* widget) { state_of(widget)->close(); }), bar);
  // Tied to the bar, so none of these outlives it.
  WebKitFindController* finder = webkit_web_view_get_find_controller(webview);
  g_signal_connect_object(finder, "found-text", G_CALLBACK(on_found), bar, GConnectFlags(0));
  g_signal_connect_object(finder, "failed-to-find-text", G_CALLBACK(on_not_found), bar,
                          GConnectFlags(0));
  g_signal_connect_object(webview, "load-changed", G_CALLBACK(on_load_changed), bar,
                          GConnectFlags(0));

  gtk_widget_show_all(row);
  // Hidden until asked for, also when the window shows all its children.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_overlay_add_overlay(overlay, bar);
}

void open_find_bar(WebKitWebView* webview) {
  FindBar* self = find_bar_of(webview);
  if (!self) return;
  const bool was_open = gtk_widget_get_visible(self->bar);
  gtk_widget_show(self->bar);
  gtk_widget_grab_focus(self->entry);
  gtk_editable_select_region(GTK_EDITABLE(self->entry), 0, -1);
  // The marks went when the bar closed; the text kept from last time finds them again.
  if (!was_open) self->search();
}

bool find_bar_step(WebKitWebView* webview, bool forward) {
  const FindBar* self = find_bar_of(webview);
  if (!self || !gtk_widget_get_visible(self->bar)) return false;
  self->step(forward);
  return true;
}

}  // namespace bc
