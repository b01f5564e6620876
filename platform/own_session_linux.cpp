// The program's own session on Linux: setsid, or a fork whose parent relays.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/own_session.h"

namespace kestrio::platform {

namespace {

pid_t relay_pid = 0;

// The signals a relay hands on when a process sent them.
constexpr int kHandedOn[] = {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2};

// Ends the relay as the program ended: the same exit code, or the same signal
// (with no core of the relay's own).
[[noreturn]] void end_as(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) ::_exit(info.si_status);
  const int signal = info.si_status;
  struct rlimit none {0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // a signal that does not end a process
}

[[noreturn]] void relay(pid_t program, int signals) {
  for (;;) {
    siginfo_t info{};
    int taken = ::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG);
    if (taken == 0 && info.si_pid == program) end_as(info);
    if (taken != 0 && errno != EINTR) ::_exit(1);
    pollfd wake{signals, POLLIN, 0};
    if (::poll(&wake, 1, signals >= 0 ? -1 : 100) <= 0) continue;
    signalfd_siginfo sent{};
    while (::read(signals, &sent, sizeof sent) == sizeof sent) {
      if (sent.ssi_signo == SIGCHLD) continue;
      // What the terminal makes of a key (Ctrl+C, Ctrl+\) comes from the
      // kernel: the program does not take it from its terminal.
      if (sent.ssi_code == SI_KERNEL) continue;
      ::kill(program, static_cast<int>(sent.ssi_signo));
    }
  }
}

}  // namespace

void take_own_session() {
  if (::setsid() >= 0) return;
  // A process-group leader (or a session's already): the program goes on in
  // a child, which can take the session, and this process relays.
  sigset_t relayed, before;
  ::sigemptyset(&relayed);
  ::sigaddset(&relayed, SIGCHLD);
  for (int signal : kHandedOn) ::sigaddset(&relayed, signal);
  ::sigprocmask(SIG_BLOCK, &relayed, &before);
  // A SIGCHLD ignored by whoever started it would have the kernel reap the
  // program unseen and send the relay no word of its end: the relay takes it
  // at its default, the program keeps what it was given.
  struct sigaction child_default {}, child_before {};
  child_default.sa_handler = SIG_DFL;
  ::sigemptyset(&child_default.sa_mask);
  ::sigaction(SIGCHLD, &child_default, &child_before);
  const pid_t parent = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    ::sigaction(SIGCHLD, &child_before, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (program == 0) {
    ::sigaction(SIGCHLD, &child_before, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // A relay that is killed takes the program with it, as a kill of the
    // program's pid would have.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != parent) ::_exit(1);
    (void)::setsid();
    relay_pid = parent;
    return;
  }
  // The relay takes nothing from the terminal: no hang-up, no stop of its job.
  for (int signal : {SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) ::signal(signal, SIG_IGN);
  relay(program, ::signalfd(-1, &relayed, SFD_NONBLOCK | SFD_CLOEXEC));
}

std::int64_t start_relay() { return relay_pid != 0 && ::getppid() == relay_pid ? relay_pid : 0; }

}  // namespace kestrio::platform
