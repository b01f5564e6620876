#include "guards/own_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/fakes.h"

namespace kestrio::guards {
namespace {

using platform::ParentLink;

// The desktop's session (50) started the supervisor (100), which started the
// program (4242); the program started the web engine (5000), which started a
// process of its own (5001); the supervisor also runs a writer (101).
struct Tree {
  platform::FakeProcesses processes;
  Tree() {
    processes.parents = {
        {1, {0, 0}},         {50, {1, 10}},        {100, {50, 100}},  {4242, {100, 200}},
        {5000, {4242, 300}}, {5001, {5000, 310}},  {101, {100, 250}},
        {600, {50, 400}},    // a program named kestrio started from the desktop
        {7000, {1, 350}},    // a daemon the program started, handed to init since
        {8000, {8001, 500}}, {8001, {4242, 900}},  // 8000's parent ended, its number went to a newer child of ours
        {30, {31, 20}},      {31, {30, 20}},       // a tree read while it changed
    };
    processes.table[600] = {"kestrio", std::filesystem::path("/tmp/x/kestrio")};
  }
  bool own(const OwnFamily& family, std::uint32_t pid) { return is_own_process(processes, family, pid); }
};

TEST(OwnProcesses, TheProgramItsSupervisorAndTheirLiveDescendants) {
  Tree t;
  const OwnFamily family{4242, 100};
  struct Case {
    const char* what;
    std::uint32_t pid;
    bool own;
  };
  const Case cases[] = {
      {"the program itself", 4242, true},
      {"its child", 5000, true},
      {"its grandchild", 5001, true},
      {"the supervisor", 100, true},
      {"another child of the supervisor", 101, true},
      {"a process named kestrio that is not ours", 600, false},
      {"a re-parented process", 7000, false},
      {"a child whose parent's number was reused", 8000, false},
      {"the supervisor's own parent", 50, false},
      {"init", 1, false},
      {"a parent loop", 30, false},
      {"an unknown pid", 9999, false},
      {"pid unknown (0)", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(t.own(family, c.pid), c.own) << c.what;
}

TEST(OwnProcesses, WithoutASupervisorTheProgramsParentIsNotOurs) {
  Tree t;
  const OwnFamily family{4242, 0};
  EXPECT_TRUE(t.own(family, 5001));
  EXPECT_FALSE(t.own(family, 100)) << "whatever started the program";
  EXPECT_FALSE(t.own(family, 101)) << "its other children";
  EXPECT_FALSE(t.own({0, 0}, 0));
}

TEST(OwnProcesses, ASupervisorThatIsNoLongerTheParentCountsForNothing) {
  Tree t;
  // The supervisor ended: the program went to init and the number 100 to a
  // program of the desktop.
  t.processes.parents[4242] = {1, 200};
  t.processes.parents[100] = {50, 1000};
  const OwnFamily family{4242, 100};
  EXPECT_FALSE(t.own(family, 100));
  EXPECT_FALSE(t.own(family, 101));
  EXPECT_TRUE(t.own(family, 5001));
  // Where the program's own place cannot be read, the supervisor is not taken on trust.
  t.processes.parents.erase(4242);
  t.processes.parents[100] = {50, 100};
  EXPECT_FALSE(t.own(family, 101));
  EXPECT_TRUE(t.own(family, 5001));
}

// The live tree: a shell this process started and the shell's child are its
// own; what the shell started and left (a daemon, handed to init or a
// subreaper) is not once it has left, nor is whatever started this process.
TEST(OwnProcesses, TheLiveTree) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t shell = fork();
  if (shell == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execlp("sh", "sh", "-c", "sleep 30 & echo $!; (sleep 30 & echo $!); exec sleep 30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(shell, 0);
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  int child = 0, left = 0;
  const bool read = out && std::fscanf(out, "%d %d", &child, &left) == 2;
  if (out) std::fclose(out);

  auto& processes = platform::system_processes();
  const OwnFamily family{static_cast<std::uint32_t>(getpid()), 0};
  auto own = [&](int pid) { return is_own_process(processes, family, static_cast<std::uint32_t>(pid)); };
  // The daemon leaves once the subshell that started it has ended.
  bool left_ours = true;
  for (int i = 0; read && i < 250 && left_ours; ++i) {
    left_ours = own(left);
    if (left_ours) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool shell_ours = own(shell), child_ours = own(child), parent_ours = own(getppid());
  for (int pid : {child, left, static_cast<int>(shell)}) {
    if (pid > 0) kill(pid, SIGKILL);
  }
  waitpid(shell, nullptr, 0);

  ASSERT_TRUE(read);
  EXPECT_TRUE(shell_ours);
  EXPECT_TRUE(child_ours);
  EXPECT_FALSE(left_ours);
  EXPECT_FALSE(parent_ours);
}

}  // namespace
}  // namespace kestrio::guards
