/* A module that records who loaded it: "uid pid TAG" appended to RECORD
 * (both given at build time), then does nothing. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void record(void) {
  char line[128];
  int n = snprintf(line, sizeof line, "%u %d %s\n", (unsigned)getuid(), (int)getpid(), TAG);
  int fd = open(RECORD, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd >= 0) {
    (void)!write(fd, line, (size_t)n);
    close(fd);
  }
}

void gtk_module_init(int *argc, char ***argv) {
  (void)argc;
  (void)argv;
}
