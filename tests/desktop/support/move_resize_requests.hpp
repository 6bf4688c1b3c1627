// Requests to start an interactive move or resize (_NET_WM_MOVERESIZE) that clients send the
// window manager for one window. They go to the root window, where a client that listens for
// changes of the root's children gets a copy; whether the window manager then acts on one
// (openbox does not resize a maximized window) makes no difference here.
#pragma once
#include "desktop.hpp"

namespace bc::test {

class MoveResizeRequests {
 public:
  // Listens from now on, over an X connection of its own.
  explicit MoveResizeRequests(XWindow window);
  MoveResizeRequests(const MoveResizeRequests&) = delete;
  MoveResizeRequests& operator=(const MoveResizeRequests&) = delete;
  ~MoveResizeRequests();

  bool listening() const { return display_ != nullptr; }

  // Those the X server has passed on so far.
  int count();

 private:
  void* display_;
  XWindow window_;
  unsigned long atom_ = 0;
  int count_ = 0;
};

}  // namespace bc::test
