// The console on Linux: the standard streams made never waiting, and the C++
// standard streams written through them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/console.h"

namespace kestrio::platform {

namespace {

// How the process's two streams are written; plain until make_console_best_effort.
ConsoleWrite how_out = ConsoleWrite::plain;
ConsoleWrite how_err = ConsoleWrite::plain;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// Each text goes out in one piece, so lines of different threads do not mix.
class StdConsole final : public Console {
 public:
  void out(std::string_view text) override {
    std::lock_guard lock(mutex_);
    write_best_effort(STDOUT_FILENO, how_out, text);
  }
  void err(std::string_view text) override {
    std::lock_guard lock(mutex_);
    write_best_effort(STDERR_FILENO, how_err, text);
  }

 private:
  std::mutex mutex_;
};

// A standard C++ stream's buffer that hands whole lines to the console: the
// stream never sees a failed write, so it never stops writing.
class ConsoleLines final : public std::streambuf {
 public:
  explicit ConsoleLines(bool error) : error_(error) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    put(std::string_view(&one, 1));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    put(std::string_view(text, static_cast<std::size_t>(n)));
    return n;
  }

 private:
  void put(std::string_view text) {
    std::string lines;
    {
      std::lock_guard lock(mutex_);
      pending_.append(text);
      auto end = pending_.rfind('\n');
      if (end == std::string::npos) return;
      lines = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
    }
    if (error_) system_console().err(lines);
    else system_console().out(lines);
  }
  const bool error_;
  std::mutex mutex_;
  std::string pending_;
};

}  // namespace

ConsoleWrite make_never_waiting(int fd) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return ConsoleWrite::plain;  // closed: every write fails at once
  if (S_ISSOCK(before.st_mode)) return ConsoleWrite::socket;
  const bool terminal = S_ISCHR(before.st_mode) && ::isatty(fd);
  if (!S_ISFIFO(before.st_mode) && !terminal) return ConsoleWrite::plain;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) return ConsoleWrite::plain;
  // O_NONBLOCK on the inherited description would reach every program that
  // shares it (the shell and its other children on the same terminal): a new
  // description of the same pipe or terminal is this process's alone.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int again = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (again < 0) return ConsoleWrite::polled;  // a pipe without a reader, a terminal already hung up
  struct stat after {};
  const bool same = ::fstat(again, &after) == 0 && same_file(before, after);
  const bool placed = same && ::dup2(again, fd) == fd;
  ::close(again);
  return placed ? ConsoleWrite::plain : ConsoleWrite::polled;
}

void write_best_effort(int fd, ConsoleWrite how, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = 0;
    if (how == ConsoleWrite::socket) {
      n = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (how == ConsoleWrite::polled) {
      // A pipe that polls writable has room for PIPE_BUF bytes at least.
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, 0) != 1 || !(room.revents & POLLOUT) || (room.revents & (POLLERR | POLLHUP))) return;
      n = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
    } else {
      n = ::write(fd, text.data(), text.size());
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // it would wait, or the reader or the terminal is gone
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void make_console_best_effort() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  how_out = make_never_waiting(STDOUT_FILENO);
  how_err = make_never_waiting(STDERR_FILENO);
  static ConsoleLines out_lines(false), err_lines(true);
  std::cout.rdbuf(&out_lines);
  std::cerr.rdbuf(&err_lines);
  std::clog.rdbuf(&err_lines);
}

Console& system_console() {
  static StdConsole console;
  return console;
}

}  // namespace kestrio::platform
