#include "move_resize_requests.hpp"

#include <X11/Xlib.h>

namespace bc::test {
namespace {

Display* x(void* display) {
  return static_cast<Display*>(display);
}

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
      ++count_;
    }
  }
  return count_;
}

}  // namespace bc::test
