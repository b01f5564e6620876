/* What a program of the user's can do to the children of a process: watches
 * /proc/PID/task/PID/children and sends SIGSTOP to each child but SPARE as
 * soon as it shows, and again at each look until one is let through (a child
 * that root forks is the user's only once it has changed its ids), for MS
 * milliseconds; then sends SIGCONT to every one it stopped. Each child it
 * sees it also tries to slow down at each look, as a user may their own
 * processes: the lowest priority (setpriority 19) and the idle scheduling
 * class, which with busy processors leaves it next to no processor time.
 * Prints "seen N stopped M slowed S looks L" (children seen, children that the
 * kernel let it stop, children it let it slow, reads of the list), and why it
 * stopped looking when the list went away. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#define MAX 4096

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  const int parent = atoi(argv[1]), spare = atoi(argv[2]);
  const long long end = now_ms() + atoll(argv[3]);
  char file[64];
  snprintf(file, sizeof file, "/proc/%d/task/%d/children", parent, parent);
  static int seen[MAX], stopped[MAX], slowed[MAX];
  static char list[65536];
  int nseen = 0, nstopped = 0, nslowed = 0;
  long looks = 0;
  /* Opened once and read again from its start at each look: as quick a look as there is. */
  const int fd = open(file, O_RDONLY);
  if (fd < 0) perror(file);
  while (fd >= 0 && now_ms() < end) {
    const ssize_t n = pread(fd, list, sizeof list - 1, 0);
    if (n < 0) {
      perror(file); /* the parent is gone */
      break;
    }
    list[n] = 0;
    ++looks;
    for (char *at = list, *next; *at; at = next) {
      const long pid = strtol(at, &next, 10);
      if (next == at) break;
      if (pid == spare) continue;
      int known = 0, done = 0;
      for (int i = 0; i < nseen && !known; ++i) known = seen[i] == pid;
      for (int i = 0; i < nstopped && !done; ++i) done = stopped[i] == pid;
      if (!known && nseen < MAX) seen[nseen++] = (int)pid;
      if (!done && nstopped < MAX && kill((pid_t)pid, SIGSTOP) == 0) stopped[nstopped++] = (int)pid;
      int slow = 0;
      for (int i = 0; i < nslowed && !slow; ++i) slow = slowed[i] == pid;
      if (!slow && nslowed < MAX) {
        const struct sched_param idle = {0};
        const int niced = setpriority(PRIO_PROCESS, (id_t)pid, 19) == 0;
        const int idled = sched_setscheduler((pid_t)pid, SCHED_IDLE, &idle) == 0;
        if (niced || idled) slowed[nslowed++] = (int)pid;
      }
    }
  }
  for (int i = 0; i < nstopped; ++i) kill(stopped[i], SIGCONT);
  printf("seen %d stopped %d slowed %d looks %ld\n", nseen, nstopped, nslowed, looks);
  return 0;
}
