// The back and forward mouse buttons, handed to the page as DOM mouse events.
#pragma once
#include <string>

namespace bc {

struct ExtraButtonEvent {
  bool press = true;     // mousedown, else mouseup
  int dom_button = 3;    // 3 back, 4 forward
  unsigned buttons = 0;  // DOM buttons mask while the event happens
  int x = 0;             // web view coordinates, truncated
  int y = 0;
  int detail = 1;
  bool ctrl = false, shift = false, alt = false, meta = false;
};

// A script that dispatches the event on the element under the pointer and, for an uncancelled
// mouseup, goes back or forward in the history.
std::string extra_button_script(const ExtraButtonEvent& event);

}  // namespace bc
