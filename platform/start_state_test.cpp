#include "platform/start_state.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrio::platform {
namespace {

constexpr const char* kLimits =
    "Limit                     Soft Limit           Hard Limit           Units     \n"
    "Max cpu time              unlimited            unlimited            seconds   \n"
    "Max file size             1048576              unlimited            bytes     \n"
    "Max open files            1024                 524288               files     \n"
    "Max processes             63353                63353                processes \n"
    "Max locked memory         8388608              8388608              bytes     \n"
    "Max realtime timeout      unlimited            unlimited            us        \n";

TEST(StartState, ReadsTheRowsOfAProcLimitsFile) {
  const auto limits = parse_proc_limits(kLimits);
  ASSERT_TRUE(limits);
  EXPECT_EQ(*limits, (std::vector<Limit>{
                         {RLIMIT_CPU, kUnlimited, kUnlimited},
                         {RLIMIT_FSIZE, 1048576, kUnlimited},
                         {RLIMIT_NOFILE, 1024, 524288},
                         {RLIMIT_NPROC, 63353, 63353},
                         {RLIMIT_MEMLOCK, 8388608, 8388608},
                         {RLIMIT_RTTIME, kUnlimited, kUnlimited},
                     }));
}

// A row that cannot be read is left out; a text without one known row is nothing.
TEST(StartState, LeavesOutWhatItCannotRead) {
  const auto some = parse_proc_limits(
      "Max cpu time              12x                  unlimited            seconds\n"
      "Max file size             200                  100                  bytes\n"
      "Max open filesystems      1                    1\n"
      "Max open files            16\n"
      "Max stack size            8388608              unlimited            bytes\n");
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, (std::vector<Limit>{{RLIMIT_STACK, 8388608, kUnlimited}}));
  EXPECT_FALSE(parse_proc_limits(""));
  EXPECT_FALSE(parse_proc_limits("Limit  Soft Limit  Hard Limit  Units\n"));
}

// The fallback limits hold no limit of the user's choosing that could end root's process early.
TEST(StartState, DefaultsLimitNeitherTimeNorSizesAndKeepEnoughProcesses) {
  const auto limits = default_limits({{RLIMIT_NPROC, 1, 1}, {RLIMIT_CPU, 2, 2}, {RLIMIT_SIGPENDING, 100000, 100000}});
  auto of = [&limits](int resource) { return *std::ranges::find(limits, resource, &Limit::resource); };
  for (int resource : {RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_AS, RLIMIT_DATA}) EXPECT_EQ(of(resource).soft, kUnlimited);
  EXPECT_EQ(of(RLIMIT_NPROC), (Limit{RLIMIT_NPROC, 4096, 4096}));
  EXPECT_EQ(of(RLIMIT_SIGPENDING), (Limit{RLIMIT_SIGPENDING, 100000, 100000}));
  EXPECT_EQ(of(RLIMIT_NOFILE), (Limit{RLIMIT_NOFILE, 1024, 524288}));
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In a child that a user could have prepared: tight limits, signals ignored,
// blocked and waiting, another umask, nice value and folder, a stray
// descriptor and a closed standard stream. Afterwards it has the first
// process's limits and a clean state.
TEST(StartState, TakesTheSystemsStateInPlaceOfTheStartsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may take the first process's limits";
  const auto system = parse_proc_limits(text_of("/proc/1/limits"));
  ASSERT_TRUE(system);
  const auto before = current_limits();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Soft limits: raising a hard one again needs CAP_SYS_RESOURCE, which a container may lack.
    rlimit cpu{}, files{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    ::getrlimit(RLIMIT_NOFILE, &files);
    cpu.rlim_cur = 20;
    files.rlim_cur = 16;
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(10);
    sigset_t set;
    ::sigemptyset(&set);
    for (int s : {SIGCHLD, SIGTERM, SIGUSR1, SIGUSR2}) ::sigaddset(&set, s);
    ::signal(SIGCHLD, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::raise(SIGUSR2);  // waits, blocked: delivered at the unblocking it would end the process
    ::umask(077);
    (void)::nice(5);
    if (::chdir("/tmp") != 0) ::_exit(11);
    const int stray = ::open("/dev/null", O_RDONLY);
    if (stray < 3) ::_exit(12);
    ::close(STDIN_FILENO);

    take_known_start_state();

    // The first process's limits, or as near as this process's hard limits let them be.
    const auto now = current_limits();
    for (const auto& limit : *system) {
      const auto had = *std::ranges::find(before, limit.resource, &Limit::resource);
      const auto got = *std::ranges::find(now, limit.resource, &Limit::resource);
      if (got.hard < std::min(limit.hard, had.hard) || got.soft != std::min(limit.soft, got.hard)) ::_exit(22);
    }
    sigset_t blocked;
    ::sigprocmask(SIG_SETMASK, nullptr, &blocked);
    for (int s = 1; s < 32; ++s) {
      if (::sigismember(&blocked, s)) ::_exit(30);
      struct sigaction action {};
      ::sigaction(s, nullptr, &action);
      if (s != SIGKILL && s != SIGSTOP && action.sa_handler != SIG_DFL) ::_exit(31);
    }
    const mode_t mask = ::umask(0);
    if (mask != 022) ::_exit(40);
    errno = 0;
    if (::getpriority(PRIO_PROCESS, 0) != 0 || errno != 0) ::_exit(41);
    char cwd[16] = {};
    if (!::getcwd(cwd, sizeof cwd) || std::string(cwd) != "/") ::_exit(42);
    if (::fcntl(stray, F_GETFD) >= 0) ::_exit(43);
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) ::_exit(44);  // a closed standard stream is /dev/null now
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a start may choose of the process's scheduling, all of which a set-id
// program such as pkexec hands on: the idle class, one processor, idle I/O, a
// timer slack of seconds and the first place in line for the OOM killer.
TEST(StartState, TakesTheSystemsSchedulingInPlaceOfTheStartsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may take a place in the OOM killer's line back";
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    const sched_param none{};
    if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0) ::_exit(10);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(11);
    if (::syscall(SYS_ioprio_set, 1, 0, 3 << 13) != 0) ::_exit(12);  // the process, the idle class
    if (::prctl(PR_SET_TIMERSLACK, 5000000000UL, 0, 0, 0) != 0) ::_exit(13);
    {
      std::ofstream adjust("/proc/self/oom_score_adj");
      adjust << "1000\n";
      if (!adjust.flush()) ::_exit(14);
    }

    take_known_start_state();

    if (::sched_getscheduler(0) != SCHED_OTHER) ::_exit(20);
    // Every processor the test may use is the process's again. The set may be
    // wider than the test's own: the test may run under taskset on a machine
    // with more processors than it was given.
    cpu_set_t now, both;
    if (::sched_getaffinity(0, sizeof now, &now) != 0) ::_exit(21);
    CPU_AND(&both, &now, &all);
    if (!CPU_EQUAL(&both, &all)) ::_exit(21);
    const long io = ::syscall(SYS_ioprio_get, 1, 0);
    if (io < 0 || (io >> 13) == 3) ::_exit(22);
    if (::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) != 50000) ::_exit(23);
    if (text_of("/proc/self/oom_score_adj") != "0\n") ::_exit(24);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-14: the start's own state could not be set; 20 the class, 21 the processors, "
                                       "22 the I/O class, 23 the timer slack, 24 the OOM score";
}

}  // namespace
}  // namespace kestrio::platform
