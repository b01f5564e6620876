#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kestrio::platform {
namespace {

TEST(ProcessTree, TakesDescendantsAndSparesTheProgramsOwnSubtreeAndInit) {
  // 10 -> 11 -> 12, 10 -> 13 -> 14 (the program) -> 15, and 1 reported as a child of 10.
  std::vector<std::pair<std::int64_t, std::int64_t>> parents = {
      {10, 9}, {11, 10}, {12, 11}, {13, 10}, {14, 13}, {15, 14}, {1, 10}, {20, 9}, {16, 16}};
  EXPECT_EQ(process_tree(10, parents, 14), (std::vector<std::int64_t>{10, 11, 13, 12}));
  EXPECT_EQ(process_tree(99, parents, 14), (std::vector<std::int64_t>{99}));
  EXPECT_EQ(process_tree(16, parents, 14), (std::vector<std::int64_t>{16}));
  EXPECT_TRUE(process_tree(14, parents, 14).empty());
  EXPECT_TRUE(process_tree(1, parents, 14).empty());
}

TEST(ProcFs, InfoOfTheProgramItself) {
  auto info = system_processes().info(static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(info);
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(info->name, name);
  ASSERT_TRUE(info->exe);
  EXPECT_EQ(*info->exe, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_FALSE(system_processes().info(0));
}

TEST(ProcFs, RefusesNumbersThatAreNotAnotherProcess) {
  for (std::uint32_t pid : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, static_cast<std::uint32_t>(getpid())}) {
    EXPECT_FALSE(system_processes().kill_tree(pid)) << pid;
  }
  EXPECT_FALSE(system_processes().kill_tree(0x7FFFFFF0u));  // no such process
}

bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  return line.find(") Z ") != std::string::npos;  // a zombie is dead already
}

TEST(ProcFs, KillsTheWholeTree) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t leader = fork();
  if (leader == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    // A child and a grandchild that report their pids, then everyone sleeps.
    execlp("sh", "sh", "-c", "sh -c 'sleep 60 & echo $!; sleep 60' & echo $!; sleep 60", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::vector<pid_t> members{leader};
  std::string text;
  char ch;
  while (members.size() < 3 && read(fds[0], &ch, 1) == 1) {
    if (ch == '\n') {
      members.push_back(std::stoi(text));
      text.clear();
    } else {
      text += ch;
    }
  }
  close(fds[0]);
  ASSERT_EQ(members.size(), 3u);

  auto killed = system_processes().kill_tree(static_cast<std::uint32_t>(leader));
  EXPECT_TRUE(killed) << killed.error();
  int status = 0;
  ASSERT_EQ(waitpid(leader, &status, 0), leader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (pid_t member : members) {
    bool dead = false;
    for (int i = 0; i < 100 && !dead; ++i) {
      dead = gone(member);
      if (!dead) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(dead) << member;
  }
}

}  // namespace
}  // namespace kestrio::platform
