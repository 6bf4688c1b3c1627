// The state store's view of a real window, through the thread-safe window handle: off the main
// thread its queries wait for the main thread and its commands are queued there.
#pragma once
#include <string>

#include "webview/window/window_handle.hpp"
#include "window_state/state_window.hpp"

namespace bc {

class HandleStateWindow final : public StateWindow {
 public:
  HandleStateWindow(AppContext& app, std::string label) : handle_(app, std::move(label)) {}

  // Fails when no open window has the label.
  Status exists() const { return handle_.exists(); }

  Result<PhysicalSize> inner_size() const override { return handle_.inner_size(); }
  Result<PhysicalPosition> outer_position() const override { return handle_.outer_position(); }
  Result<bool> is_maximized() const override { return handle_.is_maximized(); }
  Result<bool> is_minimized() const override { return handle_.is_minimized(); }
  Result<bool> is_visible() const override { return handle_.is_visible(); }
  Result<bool> is_decorated() const override { return handle_.is_decorated(); }
  Result<bool> is_fullscreen() const override { return handle_.is_fullscreen(); }
  Result<std::vector<MonitorInfo>> monitors() const override { return handle_.monitors(); }

  Status set_decorations(bool decorated) const override {
    return handle_.set_decorations(decorated);
  }
  Status set_position(PhysicalPosition position) const override {
    return handle_.set_position(position);
  }
  Status set_size(PhysicalSize size) const override { return handle_.set_size(size); }
  Status maximize() const override { return handle_.maximize(); }
  Status set_fullscreen(bool fullscreen) const override {
    return handle_.set_fullscreen(fullscreen);
  }
  Status show() const override { return handle_.show(); }
  Status set_focus() const override { return handle_.set_focus(); }

 private:
  WindowHandle handle_;
};

}  // namespace bc
