// The live windows by label. Main thread only.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/lifecycle.hpp"
#include "webview/window/logic/initial_position.hpp"
#include "webview/window/page_scripts.hpp"

namespace bc {

// File drags over a web view whose data arrives as a URI list.
struct DropState {
  enum class Phase { kIdle, kEntered, kLeaving };
  Phase phase = Phase::kIdle;
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};

struct WindowEntry {
  std::string label;
  guint id = 0;                      // gtk_application_window_get_id
  GtkWindow* window = nullptr;       // owned by GTK until destroyed
  GtkWidget* box = nullptr;          // owned by the window
  WebKitWebView* webview = nullptr;  // owned by the overlay in the box, under the find bar
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;            // GTK's last reported fullscreen state
  bool fullscreen_requested = false;  // set and cleared by set_fullscreen only
  // Mapped on the screen: until then the window manager has not placed the window, and the
  // place the server reports for it is only where it was created.
  bool on_screen = false;
  int last_x = 0;  // last "configure-event", logical pixels
  int last_y = 0;
  int last_width = 0;
  int last_height = 0;
  // The size limits the window was made with, before any fitting to a monitor's work area.
  SizeLimits size_limits;
  // The place last asked for (logical pixels): the monitor there is the one a new size fits.
  std::optional<LogicalPoint> placed_at;
  GObjectPtr<GtkCssProvider> css;
  // Internal listeners, run before plugins see the event (the window state store adds one).
  std::vector<std::function<void(const WindowEvent&)>> listeners;
  DropState drop;
  unsigned extra_buttons = 0;  // bit 0: back held, bit 1: forward held
  PageScripts scripts;
};

class WindowTable {
 public:
  WindowEntry* find(const std::string& label);
  WindowEntry& insert(std::unique_ptr<WindowEntry> entry);
  // Removes and returns the entry, so its owner can finish destroying the window.
  std::unique_ptr<WindowEntry> remove(const std::string& label);
  bool empty() const { return entries_.empty(); }
  std::vector<std::string> labels() const;

 private:
  std::map<std::string, std::unique_ptr<WindowEntry>> entries_;
};

}  // namespace bc
