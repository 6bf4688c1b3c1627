// The built-in "window" command set: what a page may ask of its window.
#pragma once
#include "webview/plugin.hpp"

namespace bc {

class WindowCommandsPlugin : public Plugin {
 public:
  std::string name() const override { return "window"; }
  // The drag-region script: marked page elements move the window.
  std::string page_script() const override;
  bool handle(AppContext& app, Invocation& call) override;
};

}  // namespace bc
