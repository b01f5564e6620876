#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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


// What a root process writes to the streams a user handed it, without opening
// anything through them: an O_PATH descriptor of a file the user may not
// write, or one open for reading only, gets nothing at all; a socket, a pipe
// and a terminal are written as they are, without changing their description.
TEST(Console, AnInheritedStreamIsWrittenAsItIsOrNotAtAll) {
  char folder[] = "/tmp/console-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int path = ::open(fifo.c_str(), O_PATH);
  const int read_only = ::open("/dev/null", O_RDONLY);
  int pipe[2], sockets[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int file = ::open(folder, O_TMPFILE | O_WRONLY, 0600);
  EXPECT_EQ(as_inherited(path), ConsoleWrite::dropped);
  EXPECT_EQ(as_inherited(read_only), ConsoleWrite::dropped);
  EXPECT_EQ(as_inherited(sockets[1]), ConsoleWrite::socket);
  EXPECT_EQ(as_inherited(pipe[1]), ConsoleWrite::timed);
  EXPECT_EQ(as_inherited(file), ConsoleWrite::plain);
  EXPECT_EQ(as_inherited(1000), ConsoleWrite::dropped);
  write_best_effort(path, as_inherited(path), "[INFO] to root's FIFO\n");
  write_best_effort(pipe[1], as_inherited(pipe[1]), "[INFO] to the pipe\n");
  EXPECT_EQ(drain(reader), "");
  EXPECT_EQ(drain(pipe[0]), "[INFO] to the pipe\n");
  EXPECT_FALSE(::fcntl(pipe[1], F_GETFL) & O_NONBLOCK);
  for (int fd : {reader, path, read_only, pipe[0], pipe[1], sockets[0], sockets[1], file}) ::close(fd);
  ::unlink(fifo.c_str());
  ::rmdir(folder);
}

// A terminal with a little room, that nobody reads (another writer filled it
// between the look and the write): a timed write puts what fits and returns
// at once; it never waits for a reader.
TEST(Console, ATimedWriteNeverWaitsForATerminalsReader) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_WRONLY | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  fill(terminal);
  char some[64];
  ASSERT_GT(::read(master, some, sizeof some), 0);  // room for a little, not for a whole line
  ASSERT_EQ(as_inherited(terminal), ConsoleWrite::timed);
  const int status = in_child([&] {
    write_best_effort(terminal, ConsoleWrite::timed, std::string(4000, 'x') + "\n");
    write_best_effort(terminal, ConsoleWrite::timed, "[INFO] dropped\n");
    return 0;
  });
  EXPECT_EQ(status, 0);  // not stuck
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace kestrio::platform
