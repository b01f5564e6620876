#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

namespace kestrio::platform {
namespace {

// Fills the pipe or socket behind `fd` through its own description, which is left blocking.
void fill(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ASSERT_EQ(::fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
  const std::string chunk(4096, 'f');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (::write(fd, "f", 1) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(fd, F_SETFL, flags), 0);
}

std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Runs `body` in a child process (one that may change its own console) and
// answers its exit status, or -1 when it has not ended within five seconds.
// `meanwhile` runs in this process while it waits.
template <typename Body, typename Meanwhile = void (*)()>
int in_child(Body body, Meanwhile meanwhile = [] {}) {
  std::cout.flush();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// A pipe that nobody reads, full before the process starts: its lines are
// dropped at once, the description it shares with others stays as it was, and
// once the pipe has room again the next lines arrive, std::cerr's too.
TEST(Console, AFullPipeNeverHoldsTheWriterUp) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const int shared = ::dup(pipe[1]);
  fill(pipe[1]);
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  // Once the child has written its lines into the full pipe, the pipe is emptied and the child goes on.
  const int status = in_child(
      [&] {
        if (::dup2(pipe[1], STDERR_FILENO) != STDERR_FILENO) return 10;
        make_console_best_effort();
        if (::fcntl(shared, F_GETFL) & O_NONBLOCK) return 11;           // the shared description
        if (!(::fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK)) return 12;  // the process's own
        for (int i = 0; i < 1000; ++i) std::cerr << "[INFO] dropped " << i << "\n";
        system_console().err("[INFO] dropped too\n");
        (void)::write(ready[1], "r", 1);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) return 13;
        std::cerr << "[INFO] kept" << "\n";
        system_console().err("[INFO] kept too\n");
        return 0;
      },
      [&] {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return;
        char byte = 0;
        (void)::read(ready[0], &byte, 1);
        (void)drain(pipe[0]);
        (void)::write(go[1], "g", 1);
      });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drain(pipe[0]), "[INFO] kept\n[INFO] kept too\n");
  for (int fd : {pipe[0], pipe[1], shared, go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

// A pipe whose reader ended, and a socket that nobody reads: no signal ends
// the writer, nothing waits, and the socket's shared description stays blocking.
TEST(Console, AGoneReaderOrAFullSocketEndsNothing) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ::close(pipe[0]);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  fill(sockets[1]);
  const int status = in_child([&] {
    if (::dup2(pipe[1], STDOUT_FILENO) != STDOUT_FILENO || ::dup2(sockets[1], STDERR_FILENO) != STDERR_FILENO) return 10;
    make_console_best_effort();
    for (int i = 0; i < 100; ++i) {
      std::cout << "[INFO] nobody reads this\n";
      std::cerr << "[INFO] nor this\n";
    }
    if (::fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK) return 11;
    return 0;
  });
  EXPECT_EQ(status, 0);  // not ended by SIGPIPE, not stuck
  EXPECT_EQ(make_never_waiting(sockets[1]), ConsoleWrite::socket);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(make_never_waiting(null), ConsoleWrite::plain);
  for (int fd : {pipe[1], sockets[0], sockets[1], null}) ::close(fd);
}

}  // namespace
}  // namespace kestrio::platform
