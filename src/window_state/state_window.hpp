// The little that the state store needs from a window. Production code adapts the window
// handle; tests drive the store with a fake.
#pragma once
#include <vector>

#include "core/lifecycle.hpp"
#include "core/result.hpp"
#include "webview/window/window_handle.hpp"

namespace bc {

class StateWindow {
 public:
  virtual ~StateWindow() = default;

  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<std::vector<MonitorInfo>> monitors() const = 0;

  virtual Status set_decorations(bool decorated) const = 0;
  virtual Status set_position(PhysicalPosition position) const = 0;
  virtual Status set_size(PhysicalSize size) const = 0;
  virtual Status maximize() const = 0;
  virtual Status set_fullscreen(bool fullscreen) const = 0;
  virtual Status show() const = 0;
  virtual Status set_focus() const = 0;
};

}  // namespace bc
