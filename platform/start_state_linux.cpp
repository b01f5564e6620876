// The known start state on Linux: limits from /proc/1/limits, signals,
// umask, nice value, working folder and descriptors.
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>

#include "platform/file_text.h"
#include "platform/start_state.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

// The row names of /proc/PID/limits and their resources.
struct Row {
  std::string_view name;
  int resource;
};
constexpr Row kRows[] = {
    {"Max cpu time", RLIMIT_CPU},          {"Max file size", RLIMIT_FSIZE},
    {"Max data size", RLIMIT_DATA},        {"Max stack size", RLIMIT_STACK},
    {"Max core file size", RLIMIT_CORE},   {"Max resident set", RLIMIT_RSS},
    {"Max processes", RLIMIT_NPROC},       {"Max open files", RLIMIT_NOFILE},
    {"Max locked memory", RLIMIT_MEMLOCK}, {"Max address space", RLIMIT_AS},
    {"Max file locks", RLIMIT_LOCKS},      {"Max pending signals", RLIMIT_SIGPENDING},
    {"Max msgqueue size", RLIMIT_MSGQUEUE}, {"Max nice priority", RLIMIT_NICE},
    {"Max realtime priority", RLIMIT_RTPRIO}, {"Max realtime timeout", RLIMIT_RTTIME},
};

std::optional<std::uint64_t> limit_value(std::string_view word) {
  if (word == "unlimited") return kUnlimited;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

rlim_t to_rlim(std::uint64_t value) { return value == kUnlimited ? RLIM_INFINITY : static_cast<rlim_t>(value); }
std::uint64_t from_rlim(rlim_t value) { return value == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(value); }

}  // namespace

std::optional<std::vector<Limit>> parse_proc_limits(std::string_view text) {
  std::vector<Limit> limits;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    for (const auto& row : kRows) {
      // The name is followed by at least one space ("Max processes" is not "Max processes x").
      if (!line.starts_with(row.name) || line.size() <= row.name.size() || line[row.name.size()] != ' ') continue;
      std::string_view rest = line.substr(row.name.size());
      auto soft = limit_value(next_word(rest));
      auto hard = limit_value(next_word(rest));
      if (soft && hard && *soft <= *hard) limits.push_back({row.resource, *soft, *hard});
      break;
    }
  }
  if (limits.empty()) return std::nullopt;
  return limits;
}

std::vector<Limit> default_limits(const std::vector<Limit>& current) {
  auto at_least = [&current](int resource, std::uint64_t floor) {
    auto it = std::ranges::find(current, resource, &Limit::resource);
    const std::uint64_t value = it == current.end() ? floor : std::max(it->hard, floor);
    return Limit{resource, value, value};
  };
  return {
      {RLIMIT_CPU, kUnlimited, kUnlimited},
      {RLIMIT_FSIZE, kUnlimited, kUnlimited},
      {RLIMIT_DATA, kUnlimited, kUnlimited},
      {RLIMIT_STACK, 8 * 1024 * 1024, kUnlimited},
      {RLIMIT_CORE, 0, kUnlimited},
      {RLIMIT_RSS, kUnlimited, kUnlimited},
      at_least(RLIMIT_NPROC, 4096),
      {RLIMIT_NOFILE, 1024, 524288},
      {RLIMIT_MEMLOCK, 8 * 1024 * 1024, 8 * 1024 * 1024},
      {RLIMIT_AS, kUnlimited, kUnlimited},
      {RLIMIT_LOCKS, kUnlimited, kUnlimited},
      at_least(RLIMIT_SIGPENDING, 4096),
      {RLIMIT_MSGQUEUE, 819200, 819200},
      {RLIMIT_NICE, 0, 0},
      {RLIMIT_RTPRIO, 0, 0},
      {RLIMIT_RTTIME, kUnlimited, kUnlimited},
  };
}

std::vector<Limit> current_limits() {
  std::vector<Limit> limits;
  for (const auto& row : kRows) {
    rlimit value{};
    if (::getrlimit(row.resource, &value) == 0) limits.push_back({row.resource, from_rlim(value.rlim_cur), from_rlim(value.rlim_max)});
  }
  return limits;
}

namespace {

// Raising a hard limit needs CAP_SYS_RESOURCE, which a container may not give
// even to root: then each limit goes as near its value as the hard limit lets it.
void set_limits(const std::vector<Limit>& limits) {
  for (const auto& limit : limits) {
    const rlimit value{to_rlim(limit.soft), to_rlim(limit.hard)};
    if (::setrlimit(limit.resource, &value) == 0) continue;
    rlimit now{};
    if (::getrlimit(limit.resource, &now) != 0) continue;
    const std::uint64_t hard = std::min(limit.hard, from_rlim(now.rlim_max));
    const rlimit nearest{to_rlim(std::min(limit.soft, hard)), to_rlim(hard)};
    (void)::setrlimit(limit.resource, &nearest);
  }
}

}  // namespace

void take_known_start_state() {
  // Descriptors first, before this process opens anything of its own: the
  // standard three are the console (kept as they are, never opened anew),
  // whatever else came along is closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
  {
    for (int fd = 3, end = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < end; ++fd) ::close(fd);
  }

  // Enough descriptors to read the first process's limits with, whatever the start allowed.
  const auto before = current_limits();
  const auto fallback = default_limits(before);
  set_limits({*std::ranges::find(fallback, RLIMIT_NOFILE, &Limit::resource)});
  auto system = parse_proc_limits(read_file_text("/proc/1/limits").value_or(""));
  set_limits(system ? *system : fallback);

  // A signal that waits, blocked, from before the start would arrive once
  // unblocked: ignoring a signal discards it, then it takes its default.
  struct sigaction ignored {}, plain {};
  ignored.sa_handler = SIG_IGN;
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&ignored.sa_mask);
  ::sigemptyset(&plain.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    if (::sigaction(signal, &ignored, nullptr) == 0) {
      (void)::sigaction(signal, &plain, nullptr);
      continue;
    }
    // The C library keeps two signals for itself and refuses them here; the
    // kernel takes them, and the library sets its own handlers when it needs them.
    struct {
      void (*handler)(int);
      unsigned long flags;
      void (*restorer)();
      unsigned long mask;
    } raw_ignored{SIG_IGN, 0, nullptr, 0}, raw_plain{SIG_DFL, 0, nullptr, 0};
    (void)::syscall(SYS_rt_sigaction, signal, &raw_ignored, nullptr, sizeof(unsigned long));
    (void)::syscall(SYS_rt_sigaction, signal, &raw_plain, nullptr, sizeof(unsigned long));
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::umask(022);
  (void)::setpriority(PRIO_PROCESS, 0, 0);
  // The rest of the scheduling a start may choose would hold the process back
  // as well: the normal class, every processor the system gives it, I/O by
  // its nice value, the kernel's own timer slack (a slack of 0 would mean the
  // one the starting process had), no early place in the OOM killer's line.
  const sched_param normal{};
  (void)::sched_setscheduler(0, SCHED_OTHER, &normal);
  cpu_set_t every;
  CPU_ZERO(&every);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
  (void)::sched_setaffinity(0, sizeof every, &every);
  (void)::syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, 0, 0 /* IOPRIO_CLASS_NONE */);
  (void)::prctl(PR_SET_TIMERSLACK, 50000UL, 0, 0, 0);
  if (const int adjust = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC); adjust >= 0) {
    (void)!::write(adjust, "0\n", 2);
    ::close(adjust);
  }
  (void)::chdir("/");
}

}  // namespace kestrio::platform
