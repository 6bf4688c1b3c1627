// Prints the name of the cursor the X server shows at this moment, as XFixes reports it (the
// name a client loaded it by; an empty line for a cursor that has none).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("cursor_name: no display\n", stderr);
    return 1;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) {
    std::fputs("cursor_name: no cursor image\n", stderr);
    return 1;
  }
  std::printf("%s\n", image->name ? image->name : "");
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
