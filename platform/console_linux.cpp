// The console on Linux: the standard streams made never waiting, and the C++
// standard streams written through them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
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

constexpr long kFuseMagic = 0x65735546;

// The timer of a timed write: its signal only cuts the write short.
void on_alarm(int) {}

// Writes one piece of at most PIPE_BUF bytes, once there is room for it, and
// answers what write answered; a write that waits is interrupted within 10 ms
// (the timer fires again and again, so a signal that came before the write
// began cannot leave it waiting).
ssize_t timed_write(int fd, std::string_view piece) {
  pollfd room{fd, POLLOUT, 0};
  if (::poll(&room, 1, 0) != 1 || !(room.revents & POLLOUT) || (room.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
  struct sigaction alarm {}, before {};
  alarm.sa_handler = on_alarm;  // no SA_RESTART: the write returns
  ::sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, &before);
  sigset_t only, mask;
  ::sigemptyset(&only);
  ::sigaddset(&only, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &only, &mask);
  const itimerval tick{{0, 10000}, {0, 10000}};
  itimerval timer_before{};
  ::setitimer(ITIMER_REAL, &tick, &timer_before);
  const ssize_t n = ::write(fd, piece.data(), std::min<std::size_t>(piece.size(), PIPE_BUF));
  const int error = errno;
  ::setitimer(ITIMER_REAL, &timer_before, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  errno = error;
  return n;
}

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

void ignore_console_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
}

void write_std_streams_through_console() {
  static ConsoleLines out_lines(false), err_lines(true);
  std::cout.rdbuf(&out_lines);
  std::cerr.rdbuf(&err_lines);
  std::clog.rdbuf(&err_lines);
}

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

ConsoleWrite as_inherited(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  struct stat file {};
  if (flags < 0 || ::fstat(fd, &file) != 0) return ConsoleWrite::dropped;
  if ((flags & O_PATH) || (flags & O_ACCMODE) == O_RDONLY) return ConsoleWrite::dropped;
  if (S_ISSOCK(file.st_mode)) return ConsoleWrite::socket;
  if (S_ISREG(file.st_mode)) {
    struct statfs where {};
    if (::fstatfs(fd, &where) != 0 || static_cast<long>(where.f_type) == kFuseMagic) return ConsoleWrite::dropped;
    return ConsoleWrite::plain;
  }
  if (S_ISFIFO(file.st_mode) || S_ISCHR(file.st_mode)) return ConsoleWrite::timed;
  return ConsoleWrite::dropped;
}

void write_best_effort(int fd, ConsoleWrite how, std::string_view text) {
  if (how == ConsoleWrite::dropped) return;
  while (!text.empty()) {
    ssize_t n = 0;
    if (how == ConsoleWrite::timed) {
      const std::size_t piece = std::min<std::size_t>(text.size(), PIPE_BUF);
      n = timed_write(fd, text);
      if (n < 0 || static_cast<std::size_t>(n) < piece) return;  // no room, cut short, or gone
    } else if (how == ConsoleWrite::socket) {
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
  ignore_console_signals();
  how_out = make_never_waiting(STDOUT_FILENO);
  how_err = make_never_waiting(STDERR_FILENO);
  write_std_streams_through_console();
}

void keep_console_as_inherited() {
  ignore_console_signals();
  how_out = as_inherited(STDOUT_FILENO);
  how_err = as_inherited(STDERR_FILENO);
  write_std_streams_through_console();
}

Console& system_console() {
  static StdConsole console;
  return console;
}

}  // namespace kestrio::platform
