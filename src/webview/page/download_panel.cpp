#include "webview/page/download_panel.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/page/file_actions.hpp"
#include "webview/page/logic/download_rules.hpp"

namespace bc {
namespace {

constexpr const char* kPanelKey = "bc-download-panel";
constexpr const char* kRowKey = "bc-download-row";
// How long the panel stays once the last download has ended.
constexpr guint kLingerMs = 5000;
// Ended downloads shown beside running ones; the oldest goes first.
constexpr std::size_t kMaxRows = 6;
constexpr int kWidth = 340;

// Drawn in the desktop theme's own colours, so it follows the light or dark preference.
constexpr const char* kStyle = R"(
#bc-downloads { background-color: @theme_bg_color; color: @theme_fg_color;
                border: 1px solid @borders; border-radius: 8px; padding: 8px 12px; }
#bc-downloads .name { font-weight: bold; }
#bc-downloads .status { opacity: 0.75; }
)";

struct Panel;

struct Row {
  Panel* panel = nullptr;
  WebKitDownload* download = nullptr;  // until it ends
  GtkWidget* widget = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* show = nullptr;
  std::string saved;
  std::function<void()> on_cancel;
  ~Row();
};

// The rows of downloads still running, by download. A row leaves it when its download ends or
// its widget goes (with its window).
std::map<WebKitDownload*, Row*>& running_rows() {
  static auto* rows = new std::map<WebKitDownload*, Row*>();
  return *rows;
}

Row::~Row() {
  if (download) running_rows().erase(download);
}

struct Panel {
  GtkWidget* frame = nullptr;  // owned by the overlay
  GtkWidget* list = nullptr;
  guint linger = 0;

  ~Panel() {
    if (linger != 0) g_source_remove(linger);
  }

  std::vector<Row*> rows() const {
    std::vector<Row*> found;
    GList* children = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* child = children; child; child = child->next) {
      found.push_back(static_cast<Row*>(g_object_get_data(G_OBJECT(child->data), kRowKey)));
    }
    g_list_free(children);
    return found;
  }

  bool any_running() const {
    for (const Row* row : rows()) {
      if (row->download) return true;
    }
    return false;
  }

  void clear() {
    for (Row* row : rows()) gtk_widget_destroy(row->widget);
    gtk_widget_hide(frame);
  }

  // Keeps at most kMaxRows, dropping the oldest ended ones.
  void prune() {
    auto all = rows();
    for (Row* row : all) {
      if (all.size() <= kMaxRows) break;
      if (row->download) continue;
      gtk_widget_destroy(row->widget);
      all.erase(std::find(all.begin(), all.end(), row));
    }
  }

  void linger_or_stay() {
    if (linger != 0) g_source_remove(linger);
    linger = 0;
    if (any_running()) return;
    linger = g_timeout_add(
        kLingerMs,
        [](gpointer data) {
          auto* self = static_cast<Panel*>(data);
          self->linger = 0;
          self->clear();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

Panel* panel_of(WebKitWebView* webview) {
  GtkWidget* parent = webview ? gtk_widget_get_parent(GTK_WIDGET(webview)) : nullptr;
  if (!parent || !GTK_IS_OVERLAY(parent)) return nullptr;
  return static_cast<Panel*>(g_object_get_data(G_OBJECT(parent), kPanelKey));
}

Row* running_row(WebKitDownload* download) {
  const auto found = running_rows().find(download);
  return found == running_rows().end() ? nullptr : found->second;
}

GtkWidget* label_with_class(const std::string& text, const char* style_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  return label;
}

GtkWidget* row_button(const char* label, const char* name, void (*on_click)(GtkButton*, Row*),
                      Row* row) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_name(button, name);
  gtk_widget_set_can_focus(button, FALSE);
  connect_for_life(GTK_BUTTON(button), "clicked", on_click, row);
  return button;
}

void on_cancel_clicked(GtkButton*, Row* row) {
  // The handler may end the download at once, and with it this row's running state.
  const auto cancel = row->on_cancel;
  if (row->download && cancel) cancel();
}

void on_open_clicked(GtkButton*, Row* row) {
  open_file(row->saved);
}

void on_show_clicked(GtkButton*, Row* row) {
  show_file_in_folder(row->saved);
}

Row* make_row(Panel& panel, WebKitDownload* download, const std::string& name) {
  auto* row = new Row();
  row->panel = &panel;
  row->download = download;
  row->widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_name(row->widget, "bc-download");
  g_object_set_data_full(G_OBJECT(row->widget), kRowKey, row,
                         [](gpointer data) { delete static_cast<Row*>(data); });

  row->name = label_with_class(name, "name");
  gtk_box_pack_start(GTK_BOX(row->widget), row->name, FALSE, FALSE, 0);
  row->bar = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(row->widget), row->bar, FALSE, FALSE, 0);
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  row->status = label_with_class(download_progress_text(0, std::nullopt), "status");
  gtk_box_pack_start(GTK_BOX(line), row->status, TRUE, TRUE, 0);
  row->cancel = row_button("Cancel", "bc-download-cancel", on_cancel_clicked, row);
  row->open = row_button("Open", "bc-download-open", on_open_clicked, row);
  row->show = row_button("Show in folder", "bc-download-show", on_show_clicked, row);
  for (GtkWidget* button : {row->cancel, row->open, row->show}) {
    gtk_box_pack_end(GTK_BOX(line), button, FALSE, FALSE, 0);
  }
  // Shown once there is a saved file to act on.
  gtk_widget_set_no_show_all(row->open, TRUE);
  gtk_widget_set_no_show_all(row->show, TRUE);
  gtk_box_pack_start(GTK_BOX(row->widget), line, FALSE, FALSE, 0);
  return row;
}

}  // namespace

void add_download_panel(GtkOverlay* overlay) {
  auto* panel = new Panel();
  g_object_set_data_full(G_OBJECT(overlay), kPanelKey, panel,
                         [](gpointer data) { delete static_cast<Panel*>(data); });
  panel->frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_name(panel->frame, "bc-downloads");
  // For the screen, so that the rules reach the panel's labels too; they name nothing else.
  static const bool styled = [] {
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
  }();
  (void)styled;
  panel->list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_add(GTK_CONTAINER(panel->frame), panel->list);
  gtk_widget_set_size_request(panel->frame, kWidth, -1);
  // The lower end corner: the page's own title bar and its controls are at the top.
  gtk_widget_set_halign(panel->frame, GTK_ALIGN_END);
  gtk_widget_set_valign(panel->frame, GTK_ALIGN_END);
  gtk_widget_set_margin_end(panel->frame, 16);
  gtk_widget_set_margin_bottom(panel->frame, 16);
  // Hidden until a download starts, also when the window shows all its children.
  gtk_widget_set_no_show_all(panel->frame, TRUE);
  gtk_overlay_add_overlay(overlay, panel->frame);
}

void panel_download_started(WebKitWebView* webview, WebKitDownload* download,
                            const std::string& name, std::function<void()> cancel) {
  Panel* panel = panel_of(webview);
  if (!panel) return;
  Row* row = make_row(*panel, download, name);
  row->on_cancel = std::move(cancel);
  running_rows()[download] = row;
  gtk_box_pack_start(GTK_BOX(panel->list), row->widget, FALSE, FALSE, 0);
  panel->prune();
  panel->linger_or_stay();
  // The new row alone: in the ended ones, what is over stays hidden.
  gtk_widget_show_all(row->widget);
  gtk_widget_show(panel->list);
  gtk_widget_show(panel->frame);
}

void panel_download_progress(WebKitDownload* download, std::uint64_t received,
                             std::optional<std::uint64_t> total) {
  Row* row = running_row(download);
  if (!row) return;
  const std::string text = download_progress_text(received, total);
  if (text != gtk_label_get_text(GTK_LABEL(row->status))) {
    gtk_label_set_text(GTK_LABEL(row->status), text.c_str());
  }
  if (total && *total > 0 && received <= *total) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->bar),
                                  static_cast<double>(received) / static_cast<double>(*total));
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row->bar));
  }
}

void panel_download_ended(WebKitDownload* download, const std::string& status,
                          const std::string& saved) {
  Row* row = running_row(download);
  if (!row) return;
  running_rows().erase(download);
  row->download = nullptr;
  row->saved = saved;
  gtk_label_set_text(GTK_LABEL(row->status), status.c_str());
  gtk_widget_hide(row->cancel);
  gtk_widget_hide(row->bar);
  if (!saved.empty()) {
    // The name it was saved under, which a numbered or kept name makes another.
    GCharPtr saved_name(g_path_get_basename(saved.c_str()));
    gtk_label_set_text(GTK_LABEL(row->name), saved_name.get());
    gtk_widget_show(row->open);
    gtk_widget_show(row->show);
  }
  row->panel->linger_or_stay();
}

}  // namespace bc
