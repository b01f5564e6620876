// The supervisor on Linux: a fork that becomes the session user and runs the
// window code, a socket pair between the two, and the wait for its end, its
// stops and its continues.
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/file_logs.h"
#include "host/relaunch_environment.h"
#include "host/supervisor.h"
#include "platform/console.h"
#include "platform/file_owner.h"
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

// Writes one line to the drive's system log as the user: a short-lived child
// with the user's ids does it, so the drive's files are opened with the
// user's rights only. The drive's line goes first; the console's copy is
// best-effort and never holds the supervisor up.
void write_sys_log_as(const platform::FileOwner& owner, const std::string& line) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!become(owner)) ::_exit(1);
    FileLogs logs(platform::system_clock(), platform::system_environment(), platform::running_executable());
    logs.write_sys_log(line);
    ::_exit(0);
  }
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  platform::system_console().err(line + "\n");
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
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
                               const std::function<void(const std::string&)>& report) {
  // A stop or a continue wakes nothing but the parent's SIGCHLD: it is taken
  // as a descriptor here. The window process was forked with SIGCHLD open.
  sigset_t chld, before;
  ::sigemptyset(&chld);
  ::sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, &before);
  const int signals = ::signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
  const int pidfd = open_pidfd(child);
  // A SIGCHLD that another thread takes (the supervisor has none) is still
  // seen at the next look; without a signal descriptor that look is the wait.
  const int look_ms = signals >= 0 ? 1000 : 100;

  std::string packet;
  std::optional<WindowEnd> end;
  while (!(end = take_reports(child, report))) {
    pollfd fds[3] = {{channel, POLLIN, 0}, {signals, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (::poll(fds, 3, look_ms) <= 0) continue;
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
  return *end;
}

int run_supervisor(const platform::SessionUser& user, const std::function<int()>& window_main) {
  // A session of its own, for the window process too: the terminal that the
  // first copy was started from (and its shell's job control) signals neither,
  // and the web engine's processes, which take SIGHUP back as it was, are out
  // of the reach of its hang-up. The console stays where it was.
  (void)::setsid();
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
    ::clearenv();
    for (const auto& [name, value] : *env) ::setenv(name.c_str(), value.c_str(), 1);
    // pkexec's working folder may be one the user cannot enter.
    if (::access(".", X_OK) != 0 && ::chdir(user.home.c_str()) != 0) (void)::chdir("/");
    // The link lives as long as the process: the guard threads use it until the end.
    auto* link = new platform::SocketSupervisorLink(pair[1]);
    platform::set_supervisor_link(link);
    return window_main();
  }
  ::close(pair[1]);
  bool closed_by_program = false;
  const auto handlers = supervisor_handlers(closed_by_program);
  WindowEnd end = serve_window_process(child, pair[0], handlers,
                                       [&](const std::string& line) { write_sys_log_as(*owner, line); });
  if (!closed_by_program) write_sys_log_as(*owner, unexpected_end_line(end));
  return supervisor_exit_code(end, closed_by_program);
}

}  // namespace kestrio::host
