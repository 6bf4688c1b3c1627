// Requests to start an interactive move or resize (_NET_WM_MOVERESIZE) that clients send the
// window manager for one window. They go to the root window, where a client that listens for
// changes of the root's children gets a copy; whether the window manager then acts on one
// (openbox does not resize a maximized window) makes no difference here.
#pragma once
#include <string>
#include <vector>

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

  // The requests to start a move or resize the X server has passed on so far. A client's
  // cancel of one (the toolkit sends it when the button comes up before the window manager has
  // taken the pointer) starts nothing and is not counted.
  int count();
  // Every message so far by its direction (0-7 a resize edge, 8 a move, 11 a cancel), for the
  // failure message of a check on count().
  std::string directions();

 private:
  void* display_;
  XWindow window_;
  unsigned long atom_ = 0;
  std::vector<long> directions_;
};

}  // namespace bc::test
