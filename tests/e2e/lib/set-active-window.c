// Says on the root window, as a window manager does, which window is active
// (_NET_ACTIVE_WINDOW): `set-active-window ID`, 0 for none. It ends at once.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: set-active-window ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  Window active = (Window)strtoul(argv[1], NULL, 0);
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                  32, PropModeReplace, (unsigned char*)&active, 1);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
