/* Speaks on a window process's own channel to its supervisor, as code that
 * runs in the window process could: takes a copy of the process's end of the
 * socket pair (pidfd_getfd, which needs root here), sends each argument as one
 * packet (an empty argument is an empty packet) and prints each answer on a
 * line of its own, or "<closed>" when the supervisor's end is closed and
 * "<silent>" when no answer comes within five seconds (with "-w MS" first,
 * within MS milliseconds).
 * "--flood N PACKET" in place of the first packet sends PACKET N times as
 * fast as the channel takes it, reading the answers meanwhile, and prints
 * "flooded N" once all N are answered, or "<closed> after K" and
 * "<silent> after K" (no answer for five seconds) with the answers counted. */
#define _GNU_SOURCE
#include <dirent.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

static int channel_of(pid_t pid) {
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) return -1;
  char dir[64];
  snprintf(dir, sizeof dir, "/proc/%d/fd", (int)pid);
  DIR *fds = opendir(dir);
  if (!fds) return -1;
  for (struct dirent *e; (e = readdir(fds));) {
    if (e->d_name[0] == '.') continue;
    int fd = (int)syscall(SYS_pidfd_getfd, pidfd, atoi(e->d_name), 0);
    if (fd < 0) continue;
    int type = 0, domain = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET) {
      size = sizeof domain;
      if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX) {
        closedir(fds);
        return fd;
      }
    }
    close(fd);
  }
  closedir(fds);
  return -1;
}

static char answer[70000];

/* Answers 0 when all `count` packets were answered, else 1 (printed why). */
static int flood(int fd, long count, const char *packet) {
  long sent = 0, answered = 0;
  while (answered < count) {
    struct pollfd p = {fd, POLLIN | (sent < count && sent - answered < 32 ? POLLOUT : 0), 0};
    if (poll(&p, 1, 5000) != 1) {
      printf("<silent> after %ld\n", answered);
      return 1;
    }
    if (p.revents & POLLIN) {
      ssize_t n = recv(fd, answer, sizeof answer, MSG_DONTWAIT);
      if (n > 0) ++answered;
      else if (n == 0) {
        printf("<closed> after %ld\n", answered);
        return 1;
      }
    } else if (p.revents & (POLLHUP | POLLERR)) {
      printf("<closed> after %ld\n", answered);
      return 1;
    }
    /* A few packets in flight at most: the supervisor drops an answer that the channel has no room for. */
    while (sent < count && sent - answered < 32 && send(fd, packet, strlen(packet), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) ++sent;
  }
  printf("flooded %ld\n", count);
  return 0;
}

int main(int argc, char **argv) {
  int within = 5000;
  if (argc >= 3 && strcmp(argv[1], "-w") == 0) {
    within = atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) return 2;
  int fd = channel_of((pid_t)atoi(argv[1]));
  if (fd < 0) {
    printf("<no channel>\n");
    return 1;
  }
  int first = 2;
  if (argc >= 5 && strcmp(argv[2], "--flood") == 0) {
    if (flood(fd, atol(argv[3]), argv[4]) != 0) return 0;
    first = 5;
  }
  for (int i = first; i < argc; ++i) {
    if (send(fd, argv[i], strlen(argv[i]), MSG_NOSIGNAL) < 0) {
      printf("<closed>\n");
      return 0;
    }
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, within) != 1) {
      printf("<silent>\n");
      return 0;
    }
    ssize_t n = recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT);
    if (n <= 0) {
      printf("<closed>\n");
      return 0;
    }
    answer[n] = 0;
    printf("%s\n", answer);
  }
  return 0;
}
