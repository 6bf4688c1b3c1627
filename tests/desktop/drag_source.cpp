// A file manager's part in a file drop, as small as it gets: a window titled "drag-source" at the
// top-left corner of the screen that offers the file named on the command line as a URI list
// (text/uri-list) to whatever a drag started on it lands on. The tests press, move and release
// the pointer with xdotool, so the drag goes through the real XDND protocol. When a drag has
// ended (dropped or not), it prints "drag-end" on standard output: by then every message of the
// protocol has gone to the other end.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

void give_uri_list(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                   gpointer uri) {
  gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void report_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drag-end\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: drag_source FILE\n");
    return 2;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(argv[1], nullptr, &error);
  if (!uri) {
    std::fprintf(stderr, "drag_source: %s\n", error->message);
    g_error_free(error);
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 160);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("file"));
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give_uri_list), uri);
  g_signal_connect(area, "drag-end", G_CALLBACK(report_end), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  g_free(uri);
  return 0;
}
