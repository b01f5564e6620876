#include "platform/own_session.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace kestrio::platform {
namespace {

// What the program's side saw of itself after take_own_session().
struct Seen {
  long pid = 0, sid = 0, pgrp = 0, relay = 0;
};

// Starts a process that takes its session the way the program does, once as
// the leader of its own process group (as a shell with job control starts a
// command) and once not. The program's side reports what it sees on a pipe,
// then runs `then`, whose answer is its exit code. Answers the started
// process's pid (the relay, when there is one) and what the program saw.
std::pair<pid_t, Seen> start(bool group_leader, const std::function<int()>& then, int report[2]) {
  if (::pipe(report) != 0) return {-1, {}};
  const pid_t started = ::fork();
  if (started == 0) {
    if (group_leader) ::setpgid(0, 0);
    take_own_session();
    Seen seen{::getpid(), ::getsid(0), ::getpgrp(), static_cast<long>(start_relay())};
    if (::write(report[1], &seen, sizeof seen) != sizeof seen) ::_exit(90);
    ::_exit(then());
  }
  ::close(report[1]);
  Seen seen;
  if (::read(report[0], &seen, sizeof seen) != sizeof seen) seen = {};
  ::close(report[0]);
  return {started, seen};
}

int status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(OwnSession, ANonLeaderTakesItsSessionItself) {
  int report[2];
  auto [started, seen] = start(false, [] { return 7; }, report);
  EXPECT_EQ(seen.pid, started);
  EXPECT_EQ(seen.sid, started);
  EXPECT_EQ(seen.pgrp, started);
  EXPECT_EQ(seen.relay, 0);
  const int status = status_of(started);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

// A group leader goes on in a child with a session of its own; the process
// that was started relays: the program's exit code, then a SIGTERM sent to
// it, which the program dies of and so the relay too.
TEST(OwnSession, AGroupLeaderGoesOnInAChildAndTheStartedProcessRelays) {
  int report[2];
  auto [started, seen] = start(true, [] { return 7; }, report);
  EXPECT_NE(seen.pid, started);
  EXPECT_EQ(seen.sid, seen.pid);
  EXPECT_EQ(seen.relay, started);
  int status = status_of(started);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;

  auto [again, waiting] = start(true, []() -> int { for (;;) ::pause(); }, report);
  ASSERT_NE(waiting.pid, again);
  ASSERT_EQ(::kill(again, SIGTERM), 0);
  status = status_of(again);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(::kill(static_cast<pid_t>(waiting.pid), 0), -1) << "the program outlived its relay";
}

// A start that ignores SIGCHLD (a launcher may leave it so) would have the
// kernel reap the program as it ends and send the relay nothing: the relay
// still ends with the program's exit code, and soon.
TEST(OwnSession, TheRelayOfAStartThatIgnoresSigchldEndsWithTheProgram) {
  const pid_t started = ::fork();
  if (started == 0) {
    ::signal(SIGCHLD, SIG_IGN);
    ::setpgid(0, 0);
    take_own_session();
    ::_exit(7);
  }
  ASSERT_GT(started, 0);
  int status = 0;
  pid_t taken = 0;
  for (int tenth = 0; tenth < 300 && (taken = ::waitpid(started, &status, WNOHANG)) == 0; ++tenth) ::usleep(100000);
  if (taken == 0) {
    ::kill(started, SIGKILL);
    (void)status_of(started);
    FAIL() << "the relay is still there 30 s after the program ended";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

// SIGKILL cannot be handed on: the program ends with its relay all the same.
TEST(OwnSession, AKilledRelayTakesTheProgramWithIt) {
  int report[2];
  auto [started, seen] = start(true, []() -> int { for (;;) ::pause(); }, report);
  ASSERT_NE(seen.pid, started);
  const int program = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(seen.pid), 0));
  ASSERT_GE(program, 0);
  ASSERT_EQ(::kill(started, SIGKILL), 0);
  const int status = status_of(started);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  pollfd ended{program, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 30000), 1) << "the program goes on without its relay";
  ::close(program);
}

}  // namespace
}  // namespace kestrio::platform
