// The supervisor on Linux: a fork that becomes the session user and runs the
// window code, a socket pair between the two, and the wait for its end, its
// stops and its continues.
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/file_logs.h"
#include "host/line_writers.h"
#include "host/relaunch_environment.h"
#include "host/supervisor.h"
#include "platform/console.h"
#include "platform/file_owner.h"
#include "platform/pidfd_linux.h"
#include "platform/supervisor_channel.h"
#include "platform/text.h"
#include "platform/volume_serial.h"

namespace kestrio::host {

namespace {

constexpr const char* kDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Takes the user's ids for good: groups first (that needs root), then the
// group ids, then the user ids, and checks that root cannot be taken back.
// The whole process is one thread here, so the C library's wrappers are right.
bool become(const platform::FileOwner& owner) {
  std::vector<gid_t> groups(owner.groups.begin(), owner.groups.end());
  if (::setgroups(groups.size(), groups.data()) != 0) return false;
  if (::setresgid(owner.gid, owner.gid, owner.gid) != 0) return false;
  if (::setresuid(owner.uid, owner.uid, owner.uid) != 0) return false;
  uid_t r = 0, e = 0, s = 0;
  gid_t gr = 0, ge = 0, gs = 0;
  if (::getresuid(&r, &e, &s) != 0 || r != owner.uid || e != owner.uid || s != owner.uid) return false;
  if (::getresgid(&gr, &ge, &gs) != 0 || gr != owner.gid || ge != owner.gid || gs != owner.gid) return false;
  if (owner.uid != 0 && ::setuid(0) == 0) return false;
  // The id change made the process not dumpable already (unless the machine
  // lets set-id programs dump core); say so once more in any case.
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// The identity of a writer of the drive's log: the session user's file-system
// ids and groups, so that the drive's files are opened as the user would open
// them, while the real, effective and saved uid stay root's, so that no
// program of the user's may signal it (stop it, kill it), attach to it, or
// lower its priority or its share of the processors (setpriority,
// sched_setscheduler, sched_setaffinity and ioprio_set let a user do so to
// every process whose effective uid is theirs). It keeps none of root's
// capabilities. The process has one thread.
bool become_writer(const platform::FileOwner& owner) {
  std::vector<gid_t> groups(owner.groups.begin(), owner.groups.end());
  if (::setgroups(groups.size(), groups.data()) != 0) return false;
  if (::setresgid(owner.gid, owner.gid, owner.gid) != 0) return false;
  (void)::setfsuid(owner.uid);
  if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != owner.uid) return false;
  uid_t r = 1, e = 1, s = 1;
  if (::getresuid(&r, &e, &s) != 0 || r != 0 || e != 0 || s != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) return false;
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// The body of one writer: the drive's line, written as the user (above). It
// keeps no descriptor of the supervisor's but the console's.
int write_line_as(const platform::FileOwner& owner, const std::string& line) {
  (void)::syscall(SYS_close_range, 3U, ~0U, 0U);
  if (!become_writer(owner)) return 1;
  FileLogs logs(platform::system_clock(), platform::system_environment(), platform::running_executable());
  logs.write_sys_log(line);
  return 0;
}

// The supervisor's writers for `owner`; the console's copy of each line
// follows the drive's, best-effort and never holding the supervisor up.
struct DriveLog {
  explicit DriveLog(const platform::FileOwner& owner)
      : processes(forked_writers([owner](const std::string& line) { return write_line_as(owner, line); })),
        writers(*processes, [](const std::string& line, bool) { platform::system_console().err(line + "\n"); }) {}
  std::unique_ptr<WriterProcesses> processes;
  LineWriters writers;
};

// Writes one line while there is nothing else to serve.
void write_sys_log_as(const platform::FileOwner& owner, const std::string& line) {
  DriveLog log(owner);
  log.writers.add(line, std::chrono::steady_clock::now());
  log.writers.finish();
}

// Every report of the child's that is waiting: its end, or each stop and
// continue handed to `report`. Answers the end once there is one.
std::optional<WindowEnd> take_reports(pid_t child, const std::function<void(const std::string&)>& report) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      return WindowEnd{false, 1};  // it cannot be waited for: nothing is known of its end
    }
    if (info.si_pid == 0) return std::nullopt;
    switch (info.si_code) {
      case CLD_EXITED:
        return WindowEnd{false, info.si_status};
      case CLD_KILLED:
      case CLD_DUMPED:
        return WindowEnd{true, info.si_status};
      case CLD_STOPPED:
      case CLD_TRAPPED:
        report(stopped_line(info.si_status));
        break;
      case CLD_CONTINUED:
        report(continued_line());
        break;
      default:
        break;
    }
  }
}

}  // namespace

platform::ChannelHandlers supervisor_handlers(bool& closed_by_program) {
  platform::ChannelHandlers handlers;
  handlers.add(std::string(platform::kAskIsAdmin), []() -> Result<std::string> {
    return std::string(::geteuid() == 0 ? "true" : "false");
  });
  handlers.add(std::string(platform::kAskVolumeSerial), []() -> Result<std::string> {
    auto serial = platform::own_volume_serials().read();
    if (!serial) return fail(serial.error());
    return serial->value_or("");
  });
  handlers.add(std::string(platform::kTellClosing), [&closed_by_program]() -> Result<std::string> {
    closed_by_program = true;
    return std::string("ok");
  });
  return handlers;
}

WindowEnd serve_window_process(int child, int channel, const platform::ChannelHandlers& handlers,
                               LineWriters& writers) {
  // A stop or a continue wakes nothing but the parent's SIGCHLD: it is taken
  // as a descriptor here. The window process was forked with SIGCHLD open.
  sigset_t chld, before;
  ::sigemptyset(&chld);
  ::sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, &before);
  const int signals = ::signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
  const int pidfd = platform::open_pidfd(child);
  // A SIGCHLD that another thread takes (the supervisor has none) is still
  // seen at the next look; without a signal descriptor that look is the wait.
  const std::chrono::milliseconds look{signals >= 0 ? 1000 : 100};
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto report = [&](const std::string& line) { writers.add(line, now()); };

  std::string packet;
  std::optional<WindowEnd> end;
  while (!(end = take_reports(child, report))) {
    writers.tend(now());
    // A writer's end wakes the loop through its descriptor (and SIGCHLD), its
    // deadline through the time out; without a descriptor, look often.
    auto wait = look;
    if (auto due = writers.due(now())) {
      wait = std::min(wait, writers.descriptor() >= 0 ? *due : std::min(*due, std::chrono::milliseconds(10)));
    }
    pollfd fds[4] = {{channel, POLLIN, 0}, {signals, POLLIN, 0}, {pidfd, POLLIN, 0}, {writers.descriptor(), POLLIN, 0}};
    if (::poll(fds, 4, static_cast<int>(wait.count())) <= 0) continue;
    if (signals >= 0 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo taken{};
      while (::read(signals, &taken, sizeof taken) == sizeof taken) {
      }
    }
    if (channel >= 0 && fds[0].revents) {
      switch (platform::receive_request(channel, packet)) {
        case platform::Received::packet:
          platform::send_answer(channel, handlers.answer(packet));
          break;
        case platform::Received::ended:
          // Only the window process's own end closes the channel: it is ending.
          ::close(channel);
          channel = -1;
          break;
        case platform::Received::nothing:
          break;
      }
    }
  }
  if (channel >= 0) ::close(channel);
  if (pidfd >= 0) ::close(pidfd);
  if (signals >= 0) ::close(signals);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  writers.tend(now());
  return *end;
}

int run_supervisor(const platform::SessionUser& user, const std::function<int()>& window_main) {
  auto owner = platform::file_owner_of(user);
  if (!owner) {
    platform::system_console().err("[ERROR] " + owner.error() + "\n");
    return 1;
  }
  const char* path = std::getenv("PATH");
  auto env = window_environment(session_variables(), user, path && *path ? path : kDefaultPath);
  if (!env) {
    write_sys_log_as(*owner, "[ERROR] " + env.error());
    return 1;
  }
  int pair[2];
  if (auto made = platform::make_channel_pair(pair); !made) {
    write_sys_log_as(*owner, "[ERROR] Nie udało się utworzyć kanału procesu okna: " + made.error());
    return 1;
  }
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    write_sys_log_as(*owner, "[ERROR] Nie udało się uruchomić procesu okna: " + os_error_text(errno));
    return 1;
  }
  if (child == 0) {
    ::close(pair[0]);
    if (!become(*owner)) {
      platform::system_console().err("[ERROR] Nie udało się przejść na użytkownika sesji: " + os_error_text(errno) + "\n");
      ::_exit(1);
    }
    // The standard streams the supervisor kept as they came, opened anew as
    // the user where that makes them never waiting: nothing that root opened
    // reaches the window process or the web engine's processes it starts.
    platform::make_console_best_effort();
    ::clearenv();
    for (const auto& [name, value] : *env) ::setenv(name.c_str(), value.c_str(), 1);
    // The supervisor's folder is "/"; the window process starts in the user's home, as the user.
    if (::chdir(user.home.c_str()) != 0) (void)::chdir("/");
    // The link lives as long as the process: the guard threads use it until the end.
    auto* link = new platform::SocketSupervisorLink(pair[1]);
    platform::set_supervisor_link(link);
    return window_main();
  }
  ::close(pair[1]);
  bool closed_by_program = false;
  const auto handlers = supervisor_handlers(closed_by_program);
  DriveLog log(*owner);
  WindowEnd end = serve_window_process(child, pair[0], handlers, log.writers);
  if (!closed_by_program) log.writers.add(unexpected_end_line(end), std::chrono::steady_clock::now());
  log.writers.finish();
  return supervisor_exit_code(end, closed_by_program);
}

}  // namespace kestrio::host
