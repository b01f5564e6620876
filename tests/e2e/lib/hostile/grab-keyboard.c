/* A client of the candidate's own that wants the whole keyboard.
 *   grab-keyboard try   asks for the keyboard grab once, prints "success" (and
 *                       releases it at once) or "already-grabbed" (another
 *                       client holds it) or "status N".
 *   grab-keyboard hold  asks every 20 ms until it gets the grab, prints "held",
 *                       keeps it until its standard input ends or gives a line,
 *                       then releases it and prints "released".
 *   grab-keyboard take WINDOW
 *                       asks once (prints what "try" prints), then, with the
 *                       server grabbed so that no other client runs between
 *                       the two, unmaps WINDOW and takes the keyboard: an
 *                       unmapped window's grab ends with it. Prints "held"
 *                       (or "status N") and goes on as "hold" does. */
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int grab(Display *d) {
  return XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
}

int main(int argc, char **argv) {
  const int take = argc == 3 && !strcmp(argv[1], "take");
  if (!take && (argc != 2 || (strcmp(argv[1], "try") && strcmp(argv[1], "hold")))) {
    fprintf(stderr, "usage: grab-keyboard try|hold|take WINDOW\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  if (take || !strcmp(argv[1], "try")) {
    int status = grab(d);
    if (status == GrabSuccess) {
      XUngrabKeyboard(d, CurrentTime);
      XSync(d, False);
      puts("success");
    } else if (status == AlreadyGrabbed) {
      puts("already-grabbed");
    } else {
      printf("status %d\n", status);
    }
    if (!take) return 0;
    fflush(stdout);
    XGrabServer(d);
    XUnmapWindow(d, (Window)strtoul(argv[2], NULL, 0));
    status = grab(d);
    XUngrabServer(d);
    XSync(d, False);
    if (status != GrabSuccess) {
      printf("status %d\n", status);
      return 1;
    }
  } else {
    while (grab(d) != GrabSuccess) usleep(20000);
  }
  puts("held");
  fflush(stdout);
  /* Events are read so that the server never waits on this client. */
  struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) break;
  }
  XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  puts("released");
  return 0;
}
