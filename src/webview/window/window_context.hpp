// What a window's signal handlers need to find their way back: the application and the label.
// Tied to the GtkWindow's lifetime, so no handler can outlive it.
#pragma once
#include <gtk/gtk.h>

#include <string>

namespace bc {

class AppContext;
struct WindowEntry;

struct WindowContext {
  AppContext* app;
  std::string label;
};

void attach_window_context(AppContext& app, const std::string& label, GtkWidget* window);

// The context of the toplevel window that holds `widget`; null when there is none.
WindowContext* window_context_of(GtkWidget* widget);

// The live entry for the window that holds `widget`; null once it has left the table.
WindowEntry* window_entry_of(GtkWidget* widget);

}  // namespace bc
