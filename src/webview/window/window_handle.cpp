/*
 * Carries window operations from the calling thread to the main thread, where the label is looked
 * up in the window table. Getters go through ask, which blocks for the answer; changes go through
 * act, which posts them and returns, so a good Status means queued, not done. Some getters read
 * flags that the signal handlers cache in the entry, others ask GTK directly. Maximizing,
 * unmaximizing and fullscreen changes go through the state-request helpers rather than straight to
 * GTK.
 */
#include "webview/window/window_handle.hpp"

#include <cmath>

#include "core/dispatcher.hpp"
#include "core/gobject_ptr.hpp"
#include "webview/app_context.hpp"
#include "webview/window/maximize_sequence.hpp"
#include "webview/window/state_requests.hpp"
#include "webview/window/window_table.hpp"
#include "webview/window/work_area.hpp"

namespace bc {
namespace {

const Error kNotFound{"window not found"};

// Answers a question about the window on the main thread.
template <typename T>
Result<T> ask(AppContext& app, const std::string& label,
              std::function<Result<T>(WindowEntry&)> question) {
  // Capturing the label by reference works only because call waits for the answer, which keeps the
  // caller's string alive while the closure runs.
  return Dispatcher::main().call<T>([&app, &label, question = std::move(question)]() -> Result<T> {
    WindowEntry* entry = app.windows().find(label);
    if (!entry) return kNotFound;
    return question(*entry);
  });
}

// Queues a change for the main thread; it finds the window again when it runs.
Status act(AppContext& app, const std::string& label, std::function<void(WindowEntry&)> change) {
  // The label is copied, since the caller and its handle may be gone when this runs. The
  // application is held by reference and must outlive the queue.
  const bool posted = Dispatcher::main().post([&app, label, change = std::move(change)] {
    // A window that has gone by now is skipped without an error; the caller already has its
    // success. Code that must tell the difference calls exists first.
    if (WindowEntry* entry = app.windows().find(label)) change(*entry);
  });
  if (!posted) return Error{"runtime error: failed to send message to the webview"};
  return ok_status();
}

int scale_of(const WindowEntry& entry) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(entry.window));
}

}  // namespace

Status WindowHandle::exists() const {
  // The lookup in ask does the work: an unknown label gives its error, and the Unit only says that
  // an entry was found.
  return ask<Unit>(app_, label_, [](WindowEntry&) -> Result<Unit> { return Unit{}; });
}

Result<bool> WindowHandle::is_maximized() const {
  // Reads the cached flag, so just after maximize it can still give the old state, until the next
  // "window-state-event".
  return ask<bool>(app_, label_, [](WindowEntry& e) -> Result<bool> { return e.maximized; });
}

Result<bool> WindowHandle::is_minimized() const {
  return ask<bool>(app_, label_, [](WindowEntry& e) -> Result<bool> { return e.minimized; });
}

// Answers with what set_fullscreen last asked for, not with the fullscreen flag that the desktop
// reports.
Result<bool> WindowHandle::is_fullscreen() const {
  return ask<bool>(app_, label_,
                   [](WindowEntry& e) -> Result<bool> { return e.fullscreen_requested; });
}

Result<bool> WindowHandle::is_resizable() const {
  return ask<bool>(app_, label_, [](WindowEntry& e) -> Result<bool> {
    return static_cast<bool>(gtk_window_get_resizable(e.window));
  });
}

Result<bool> WindowHandle::is_maximizable() const {
  // Holds for every window in the table; only an unknown label gives something else, the error
  // from ask.
  return ask<bool>(app_, label_, [](WindowEntry&) -> Result<bool> { return true; });
}

Result<bool> WindowHandle::is_decorated() const {
  return ask<bool>(app_, label_, [](WindowEntry& e) -> Result<bool> {
    return static_cast<bool>(gtk_window_get_decorated(e.window));
  });
}

Result<bool> WindowHandle::is_visible() const {
  return ask<bool>(app_, label_, [](WindowEntry& e) -> Result<bool> {
    // This is GTK's visible flag, not whether the window can be seen: a minimized window still
    // counts as visible.
    return static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(e.window)));
  });
}

Result<PhysicalSize> WindowHandle::inner_size() const {
  return ask<PhysicalSize>(app_, label_, [](WindowEntry& e) -> Result<PhysicalSize> {
    int width = 0, height = 0;
    // GTK's size leaves out the window manager's frame. The result is physical: 1024x768 at scale
    // 2 gives 2048x1536.
    gtk_window_get_size(e.window, &width, &height);
    const int scale = scale_of(e);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width) * scale),
                        static_cast<std::uint32_t>(std::max(0, height) * scale)};
  });
}

Result<PhysicalPosition> WindowHandle::outer_position() const {
  return ask<PhysicalPosition>(app_, label_, [](WindowEntry& e) -> Result<PhysicalPosition> {
    int x = 0, y = 0;
    gtk_window_get_position(e.window, &x, &y);
    // Until it is mapped, the window is where it was asked to go; the server's place for it is
    // only where it was created.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(e.window));
    if (gdk_window && e.on_screen) gdk_window_get_root_origin(gdk_window, &x, &y);
    const int scale = scale_of(e);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<std::vector<MonitorInfo>> WindowHandle::monitors() const {
  return ask<std::vector<MonitorInfo>>(
      app_, label_, [](WindowEntry& e) -> Result<std::vector<MonitorInfo>> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
        std::vector<MonitorInfo> out;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
          GdkMonitor* monitor = gdk_display_get_monitor(display, i);
          GdkRectangle r;
          gdk_monitor_get_geometry(monitor, &r);
          // Filled by position, so the order must match the fields of MonitorInfo. The figures
          // stay logical; the scale is passed along for the caller to apply.
          out.push_back({r.x, r.y, r.width, r.height, gdk_monitor_get_scale_factor(monitor)});
        }
        return out;
      });
}

// Whether the window is resizable is read when the change runs, so a set_resizable posted earlier
// is already taken into account.
Status WindowHandle::maximize() const {
  return act(app_, label_,
             [](WindowEntry& e) { queue_maximize(e.window, gtk_window_get_resizable(e.window)); });
}

Status WindowHandle::unmaximize() const {
  return act(app_, label_, [](WindowEntry& e) {
    // The callback holds its own reference on the GtkWindow and nothing of the entry, so it stays
    // valid if the entry leaves the table before it runs.
    request_state_change(e.window, [window = GObjectPtr<GtkWindow>::add_ref(e.window)] {
      gtk_window_unmaximize(window.get());
    });
  });
}

Status WindowHandle::minimize() const {
  return act(app_, label_, [](WindowEntry& e) { gtk_window_iconify(e.window); });
}

Status WindowHandle::unminimize() const {
  return act(app_, label_, [](WindowEntry& e) { gtk_window_deiconify(e.window); });
}

Status WindowHandle::show() const {
  // Shows the child widgets as well, apart from those marked no-show-all, while hide acts on the
  // toplevel alone.
  return act(app_, label_, [](WindowEntry& e) { gtk_widget_show_all(GTK_WIDGET(e.window)); });
}

Status WindowHandle::hide() const {
  return act(app_, label_, [](WindowEntry& e) { gtk_widget_hide(GTK_WIDGET(e.window)); });
}

Status WindowHandle::set_focus() const {
  // Decided when the request runs, from what the desktop last reported: a hidden or minimized
  // window is not brought back by a focus request.
  return act(app_, label_, [](WindowEntry& e) {
    if (!e.minimized && gtk_widget_get_visible(GTK_WIDGET(e.window))) {
      // No user event is at hand to take a time from, so 0, GDK's current time, is passed.
      gtk_window_present_with_time(e.window, 0);
    }
  });
}

Status WindowHandle::set_size(PhysicalSize size) const {
  return act(app_, label_, [size](WindowEntry& e) {
    // Kept as a double so the divisions below keep their fraction: 1001 physical pixels at scale 2
    // are 500.5 logical ones, and rounding is left to resize_within.
    const double scale = scale_of(e);
    // A size kept from a larger monitor is fitted to the one the window is to be on.
    resize_within(e, size.width / scale, size.height / scale, work_area_for(e));
  });
}

Status WindowHandle::set_position(PhysicalPosition position) const {
  return act(app_, label_, [position](WindowEntry& e) {
    const double scale = scale_of(e);
    // Remembered unrounded and before the move, because a later set_size picks its monitor by this
    // place. To restore both, post the position first, so the size is fitted to the new monitor.
    e.placed_at = LogicalPoint{position.x / scale, position.y / scale};
    gtk_window_move(e.window, static_cast<int>(std::lround(position.x / scale)),
                    static_cast<int>(std::lround(position.y / scale)));
  });
}

Status WindowHandle::set_decorations(bool decorated) const {
  return act(app_, label_,
             [decorated](WindowEntry& e) { gtk_window_set_decorated(e.window, decorated); });
}

Status WindowHandle::set_fullscreen(bool fullscreen) const {
  return act(app_, label_, [fullscreen](WindowEntry& e) {
    // Set at once, so is_fullscreen agrees with the request before the desktop has acted on it.
    e.fullscreen_requested = fullscreen;
    request_state_change(e.window, [window = GObjectPtr<GtkWindow>::add_ref(e.window), fullscreen] {
      if (fullscreen) {
        gtk_window_fullscreen(window.get());
      } else {
        gtk_window_unfullscreen(window.get());
      }
    });
  });
}

Status WindowHandle::set_resizable(bool resizable) const {
  return act(app_, label_,
             [resizable](WindowEntry& e) { gtk_window_set_resizable(e.window, resizable); });
}

Status WindowHandle::start_dragging() const {
  return act(app_, label_, [](WindowEntry& e) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a display, seat or pointer there is nothing to drag with, and the request ends
    // quietly.
    if (!pointer) return;
    int x = 0, y = 0;
    // These are root coordinates, which is what gtk_window_begin_move_drag expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // A press let go of before the request came (a quick click, the first of a double one) is
    // no drag: the window manager would hold the move open for a release that has already been,
    // and take the next press for it.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(e.window));
    // Starts with no buttons held, so a window without a GdkWindow fails the test below and no
    // drag begins.
    GdkModifierType buttons{};
    if (window) gdk_window_get_device_position(window, pointer, nullptr, nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    gtk_window_begin_move_drag(e.window, 1, x, y, 0);
  });
}

Status WindowHandle::close() const {
  // Local copies keep the closure from capturing the handle itself, which may be gone when it
  // runs. No lookup is made here: close_window gets the label as it is.
  AppContext& app = app_;
  const std::string label = label_;
  if (!Dispatcher::main().post([&app, label] { app.close_window(label); })) {
    return Error{"runtime error: failed to send message to the webview"};
  }
  return ok_status();
}

}  // namespace bc
