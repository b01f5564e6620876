/*
 * Implements Fd's closing and the two-pipe reader. read_both_streams polls both descriptors
 * together and appends whatever each yields to its own string until both have reached end of file.
 * An optional deadline bounds the whole wait.
 */
#include "platform/pipes_linux.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kestrio::platform {

void Fd::reset() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool read_both_streams(int out_fd, int err_fd, std::string& out, std::string& err,
                       std::optional<std::chrono::steady_clock::time_point> deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    // -1 makes poll wait without limit. With a deadline, the time left is worked out again on each
    // pass.
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // duration_cast truncates, so 0.9 ms left counts as 0 and ends the reading as a missed
      // deadline.
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(left.count());
    }
    if (poll(fds, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      // Any poll error other than EINTR ends the loop, and the call still answers true.
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are taken too, so a closed pipe gets a read that returns 0 and is
      // retired. A retired slot has fd -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

}  // namespace kestrio::platform
