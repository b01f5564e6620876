/* Starts a program in a state its caller chose, as a candidate's shell could:
 *   start-as [--stderr-path FILE] [--ignore-block SIGNAL]... -- PROGRAM [ARG]...
 * --stderr-path makes standard error an O_PATH descriptor of FILE (which needs
 * no permission on FILE itself); each --ignore-block SIGNAL (a number or a
 * name without "SIG") is ignored and blocked. Then PROGRAM is executed under
 * this process's pid. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int signal_number(const char *name) {
  static const struct { const char *name; int number; } known[] = {
      {"CHLD", SIGCHLD}, {"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
      {"HUP", SIGHUP},   {"INT", SIGINT},   {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},
  };
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
    if (strcmp(name, known[i].name) == 0) return known[i].number;
  return atoi(name);
}

int main(int argc, char **argv) {
  sigset_t blocked;
  sigemptyset(&blocked);
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--stderr-path") == 0 && i + 1 < argc) {
      int fd = open(argv[++i], O_PATH | O_CLOEXEC);
      if (fd < 0 || dup3(fd, STDERR_FILENO, 0) != STDERR_FILENO) {
        perror("start-as: --stderr-path");
        return 111;
      }
      close(fd);
    } else if (strcmp(argv[i], "--ignore-block") == 0 && i + 1 < argc) {
      int number = signal_number(argv[++i]);
      if (number <= 0 || signal(number, SIG_IGN) == SIG_ERR) return 112;
      sigaddset(&blocked, number);
    } else {
      return 2;
    }
  }
  if (i + 1 >= argc) return 2;
  sigprocmask(SIG_BLOCK, &blocked, NULL);
  execv(argv[i + 1], argv + i + 1);
  return 127;
}
