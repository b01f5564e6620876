#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
  EXPECT_EQ(info->uid, static_cast<std::uint32_t>(getuid()));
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

// Starts `script` under sh with its standard output on a pipe; answers the
// shell's pid and the first `lines` numbers it prints.
std::vector<pid_t> start_tree(const char* script, size_t lines) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t leader = fork();
  if (leader == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execlp("sh", "sh", "-c", script, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::vector<pid_t> members{leader};
  std::string text;
  char ch;
  while (members.size() < lines + 1 && read(fds[0], &ch, 1) == 1) {
    if (ch == '\n') {
      members.push_back(std::stoi(text));
      text.clear();
    } else {
      text += ch;
    }
  }
  close(fds[0]);
  return members;
}

bool ends_soon(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::uint32_t uid_of(pid_t pid) {
  auto info = system_processes().info(static_cast<std::uint32_t>(pid));
  return info ? info->uid : 0xFFFFFFFFu;
}

// Run as root: a tree of root's with a branch of another user (nobody) inside.
TEST(ProcFs, EndsOnlyTheSessionUsersProcesses) {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv";
  const std::uint32_t nobody = 65534;
  auto members = start_tree(
      "sleep 60 & echo $!; "
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'sleep 60 & echo $!; sleep 60' & echo $!; "
      "sleep 60",
      3);
  ASSERT_EQ(members.size(), 4u);
  const pid_t leader = members[0];
  std::vector<pid_t> roots{leader}, others;
  // The branch's shell runs as nobody once setpriv has changed its ids.
  for (int i = 0; i < 100 && (uid_of(members[2]) != nobody || uid_of(members[3]) != nobody); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (size_t i = 1; i < members.size(); ++i) (uid_of(members[i]) == nobody ? others : roots).push_back(members[i]);
  ASSERT_EQ(roots.size(), 2u);
  ASSERT_EQ(others.size(), 2u);
  // The branch's shell first (its sleeping child second).
  if (system_processes().info(static_cast<std::uint32_t>(others[0]))->name != "sh") std::swap(others[0], others[1]);

  // On behalf of nobody: root's process is refused and nothing is touched.
  auto as_nobody = proc_processes(nobody);
  auto refused = as_nobody->kill_tree(static_cast<std::uint32_t>(leader));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "proces " + std::to_string(leader) + " należy do innego użytkownika");
  for (pid_t pid : members) EXPECT_FALSE(gone(pid)) << pid;

  // On behalf of root: root's members end, nobody's branch is spared.
  auto as_root = proc_processes(0);
  auto killed = as_root->kill_tree(static_cast<std::uint32_t>(leader));
  EXPECT_TRUE(killed) << killed.error();
  int status = 0;
  ASSERT_EQ(waitpid(leader, &status, 0), leader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (pid_t pid : roots) EXPECT_TRUE(ends_soon(pid)) << pid;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (pid_t pid : others) {
    EXPECT_FALSE(gone(pid)) << pid;
    // Neither stopped nor left stopped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    EXPECT_EQ(line.find(") T "), std::string::npos) << line;
  }

  // On behalf of nobody, whose ids the signals are then sent with: the branch ends.
  killed = as_nobody->kill_tree(static_cast<std::uint32_t>(others[0]));
  EXPECT_TRUE(killed) << killed.error();
  for (pid_t pid : others) EXPECT_TRUE(ends_soon(pid)) << pid;
  EXPECT_EQ(geteuid(), 0u) << "the program keeps its own ids";
  for (pid_t pid : others) kill(pid, SIGKILL);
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
