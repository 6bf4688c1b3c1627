#include "move_resize_requests.hpp"

#include <X11/Xlib.h>

#include <algorithm>

namespace bc::test {
namespace {

Display* x(void* display) {
  return static_cast<Display*>(display);
}

constexpr long kMoveResizeCancel = 11;

}  // namespace

MoveResizeRequests::MoveResizeRequests(XWindow window)
    : display_(XOpenDisplay(nullptr)), window_(window) {
  if (!display_) return;
  atom_ = XInternAtom(x(display_), "_NET_WM_MOVERESIZE", False);
  XSelectInput(x(display_), DefaultRootWindow(x(display_)), SubstructureNotifyMask);
  XSync(x(display_), False);
}

MoveResizeRequests::~MoveResizeRequests() {
  if (display_) XCloseDisplay(x(display_));
}

int MoveResizeRequests::count() {
  XSync(x(display_), False);
  while (XPending(x(display_)) > 0) {
    XEvent event;
    XNextEvent(x(display_), &event);
    if (event.type == ClientMessage && event.xclient.message_type == atom_ &&
        event.xclient.window == window_) {
      directions_.push_back(event.xclient.data.l[2]);
    }
  }
  return static_cast<int>(std::count_if(directions_.begin(), directions_.end(), [](long direction) {
    return direction != kMoveResizeCancel;
  }));
}

std::string MoveResizeRequests::directions() {
  count();
  std::string text = "directions:";
  for (long direction : directions_) {
    text += ' ';
    text += std::to_string(direction);
  }
  return text;
}

}  // namespace bc::test
