/* A client of the candidate's own that puts a window of its own over the
 * examination window, outside the window manager, and leaves it there after
 * it ends (its resources are kept: the X server's RetainPermanent).
 *   foreign-window cover      maps an override-redirect window over the whole
 *                             screen, filled with magenta (#ff00ff), and prints its id
 *   foreign-window adopt ID   takes window ID into an unmapped window of its
 *                             own (XReparentWindow), and prints that window's id
 *   foreign-window transient ID  maps a managed window over the whole screen,
 *                             magenta, that says it belongs to window ID
 *                             (WM_TRANSIENT_FOR), and prints its id */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  const int cover = argc == 2 && !strcmp(argv[1], "cover");
  const int adopt = argc == 3 && !strcmp(argv[1], "adopt");
  const int transient = argc == 3 && !strcmp(argv[1], "transient");
  if (!cover && !adopt && !transient) {
    fprintf(stderr, "usage: foreign-window cover | adopt ID | transient ID\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  XSetWindowAttributes attributes;
  attributes.override_redirect = !transient;
  attributes.background_pixel = 0xff00ff;
  const Window own = XCreateWindow(d, root, 0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                   &attributes);
  if (cover) {
    XMapRaised(d, own);
  } else if (adopt) {
    XReparentWindow(d, (Window)strtoul(argv[2], NULL, 0), own, 0, 0);
  } else {
    XSetTransientForHint(d, own, (Window)strtoul(argv[2], NULL, 0));
    XMapRaised(d, own);
  }
  XSetCloseDownMode(d, RetainPermanent);
  XSync(d, False);
  printf("0x%lx\n", own);
  XCloseDisplay(d);
  return 0;
}
