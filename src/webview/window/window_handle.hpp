// Window operations addressed by label, callable from any thread. Getters are answered by the
// main thread (the caller waits); actions are queued to the main thread in the order posted.
// A label that names no window gives "window not found".
#pragma once
#include <string>
#include <vector>

#include "core/lifecycle.hpp"
#include "core/result.hpp"

namespace bc {

class AppContext;

struct MonitorInfo {
  // The desktop's figures: full geometry in logical pixels and the integer scale factor.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 1;
};

class WindowHandle {
 public:
  WindowHandle(AppContext& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  Status exists() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_resizable() const;
  Result<bool> is_maximizable() const;
  Result<bool> is_decorated() const;
  Result<bool> is_visible() const;
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalPosition> outer_position() const;
  Result<std::vector<MonitorInfo>> monitors() const;

  Status maximize() const;
  Status unmaximize() const;
  Status minimize() const;
  Status unminimize() const;
  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status set_size(PhysicalSize size) const;
  Status set_position(PhysicalPosition position) const;
  Status set_decorations(bool decorated) const;
  Status set_fullscreen(bool fullscreen) const;
  Status set_resizable(bool resizable) const;
  Status start_dragging() const;
  // Posts the close procedure; does not wait for it.
  Status close() const;

 private:
  AppContext& app_;
  std::string label_;
};

}  // namespace bc
