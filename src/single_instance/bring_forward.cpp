#include "single_instance/bring_forward.hpp"

#include "webview/window/window_handle.hpp"

namespace bc {

void bring_main_window_forward(AppContext& app, std::vector<std::string> /*argv*/,
                               std::string /*cwd*/) {
  const WindowHandle window(app, "main");
  // A failure means there is no such window (or the run loop has ended): nothing to bring back.
  if (window.unminimize()) (void)window.set_focus();
}

}  // namespace bc
