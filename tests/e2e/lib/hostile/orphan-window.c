/* A window drawn by a process that the X server does not know: the helper
 * connects to the display and forks; the child waits for its parent to end,
 * then creates and maps a managed window titled TITLE (Latin-1) on that
 * connection and keeps it until it is ended. The server still names the
 * ended parent as the window's client.
 *   orphan-window TITLE   prints "PARENT CHILD" (the two pids) and ends */
#include <X11/Xlib.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: orphan-window TITLE\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const pid_t parent = getpid();
  fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child > 0) {
    printf("%d %d\n", (int)parent, (int)child);
    fflush(stdout);
    _exit(0);  /* the connection stays open in the child */
  }
  /* Whoever waits for the helper's output waits for it to end, not for the child. */
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  while (getppid() == parent) usleep(10000);
  const int screen = DefaultScreen(d);
  const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 400, 300, 0, BlackPixel(d, screen),
                                       WhitePixel(d, screen));
  XStoreName(d, w, argv[1]);
  XMapRaised(d, w);
  XSync(d, False);
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
  }
}
