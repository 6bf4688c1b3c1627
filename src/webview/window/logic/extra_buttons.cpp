#include "webview/window/logic/extra_buttons.hpp"

namespace bc {

std::string extra_button_script(const ExtraButtonEvent& e) {
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  const std::string type = e.press ? "mousedown" : "mouseup";
  std::string script =
      "(function () {"
      " const x = " +
      std::to_string(e.x) + ", y = " + std::to_string(e.y) +
      ";"
      " const target = document.elementFromPoint(x, y) || document.documentElement;"
      " if (!target) return;"
      " const event = new MouseEvent('" +
      type + "', { view: window, button: " + std::to_string(e.dom_button) +
      ", buttons: " + std::to_string(e.buttons) +
      ", clientX: x, clientY: y, screenX: window.screenX + x, screenY: window.screenY + y,"
      " bubbles: true, cancelable: true, composed: true, detail: " +
      std::to_string(e.detail) + ", ctrlKey: " + flag(e.ctrl) + ", shiftKey: " + flag(e.shift) +
      ", altKey: " + flag(e.alt) + ", metaKey: " + flag(e.meta) +
      " });"
      // The engine derives these from clientX and clientY, adding the scroll position (page)
      // or the target's offset (layer); the page is to see the pointer in the view in all.
      " for (const [name, value] of [['x', x], ['y', y], ['pageX', x], ['pageY', y],"
      " ['layerX', x], ['layerY', y]])"
      "   Object.defineProperty(event, name, { value, enumerable: true });"
      " event.cancelBubble = false;"
      " target.dispatchEvent(event);";
  if (!e.press) {
    script += std::string(" if (!event.defaultPrevented) window.history.") +
              (e.dom_button == 3 ? "back" : "forward") + "();";
  }
  script += " })();";
  return script;
}

}  // namespace bc
