// The supervisor on Linux: a fork that becomes the session user and runs the
// window code, a socket pair between the two, and the wait for its end.
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "host/file_logs.h"
#include "host/relaunch_environment.h"
#include "host/supervisor.h"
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
// user's rights only.
void write_sys_log_as(const platform::FileOwner& owner, const std::string& line) {
  std::cerr << line << "\n";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!become(owner)) ::_exit(1);
    FileLogs logs(platform::system_clock(), platform::system_environment(), platform::running_executable());
    logs.write_sys_log(line);
    ::_exit(0);
  }
  if (pid < 0) return;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Serves the window process until it has ended; answers how it ended.
WindowEnd serve(pid_t child, int channel, bool& closed_by_program) {
  platform::ChannelHandlers handlers;
  handlers.add(std::string(platform::kAskIsAdmin), [](std::string_view) -> Result<std::string> {
    return std::string(::geteuid() == 0 ? "true" : "false");
  });
  handlers.add(std::string(platform::kAskVolumeSerial), [](std::string_view device) -> Result<std::string> {
    auto serial = platform::own_volume_serials().read(std::string(device));
    if (!serial) return fail(serial.error());
    return serial->value_or("");
  });
  handlers.add(std::string(platform::kTellClosing), [&](std::string_view) -> Result<std::string> {
    closed_by_program = true;
    return std::string("ok");
  });

  const int pidfd = open_pidfd(child);
  std::string packet(platform::kChannelMaxPacket, '\0');
  for (;;) {
    pollfd fds[2] = {{channel, POLLIN, 0}, {pidfd, POLLIN, 0}};
    // Without a pidfd (an old kernel) the end is looked for every 200 ms.
    int ready = ::poll(fds, 2, pidfd >= 0 ? -1 : 200);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && channel >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(channel, packet.data(), packet.size(), MSG_DONTWAIT);
      if (n > 0) {
        std::string answer = handlers.answer(std::string_view(packet.data(), static_cast<size_t>(n)));
        (void)::send(channel, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(channel);  // the window process's end is closed: it is ending
        channel = -1;
      }
    }
    int status = 0;
    pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == child) {
      if (pidfd >= 0) ::close(pidfd);
      if (channel >= 0) ::close(channel);
      if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
      return {false, WEXITSTATUS(status)};
    }
    if (got < 0 && errno != EINTR) break;
  }
  // The child cannot be waited for: nothing is known of its end.
  if (pidfd >= 0) ::close(pidfd);
  return {false, 1};
}

}  // namespace

int run_supervisor(const platform::SessionUser& user, const std::function<int()>& window_main) {
  auto owner = platform::file_owner_of(user);
  if (!owner) {
    std::cerr << "[ERROR] " << owner.error() << "\n";
    return 1;
  }
  const char* path = std::getenv("PATH");
  auto env = window_environment(session_variables(), user, path && *path ? path : kDefaultPath);
  if (!env) {
    write_sys_log_as(*owner, "[ERROR] " + env.error());
    return 1;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    write_sys_log_as(*owner, "[ERROR] Nie udało się utworzyć kanału procesu okna: " + os_error_text(errno));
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
      std::cerr << "[ERROR] Nie udało się przejść na użytkownika sesji: " << os_error_text(errno) << "\n";
      std::fflush(nullptr);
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
  WindowEnd end = serve(child, pair[0], closed_by_program);
  if (!closed_by_program) write_sys_log_as(*owner, unexpected_end_line(end));
  return supervisor_exit_code(end, closed_by_program);
}

}  // namespace kestrio::host
