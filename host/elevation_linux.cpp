// The elevated relaunch on Linux: /usr/bin/pkexec (by that path, never looked
// up on the search path, which is the user's) starts the executable again as
// root. pkexec clears the environment; the elevated copy gives the window
// process it starts the session's variables of the first copy
// (relaunch_environment.h).
//
// Asked for only where it gives nobody root who did not have it
// (relaunch_gate.h): for a copy that the session user could have changed,
// pkexec would run as root whatever the user put there, so unless the user
// is an administrator already, no prompt is shown, the system log says why
// and the relaunch counts as refused (the first copy goes on without the
// rights).
//
// What counts as success: once the user has authorised it, pkexec replaces
// itself with its target under the same pid, so /proc/PID/comm (readable by
// anyone, unlike /proc/PID/exe of a setuid child) turns into our executable's
// name. From then on the elevated copy is starting; the relaunch has succeeded
// when the window process that copy starts as the user shows a window on the
// desktop (the window's pid as the X server knows it, whose parent is the
// elevated copy). Only then does the first copy end, so the candidate never
// faces an empty screen, and a copy that dies at start is a failed relaunch
// rather than no program at all.
//
// The number in the log lines is the relaunch's result in the shell's
// convention, where 32 or less is a failure:
//   42  the elevated copy runs and shows its window;
//    2  pkexec cannot be started (not installed: the shell's "file not found");
//    5  pkexec ended without starting the copy: the prompt was dismissed (126),
//       the user is not authorised or there is no agent to ask (127), or
//       pkexec itself refused; or the copy can be changed by the user and
//       pkexec was not asked (the shell's "access denied");
//    0  the elevated copy ended before it showed a window (the shell's "out
//       of resources": the copy could not run).
// Waiting has no time limit: the prompt stays open until the user answers it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "host/app.h"
#include "host/relaunch_gate.h"

extern char** environ;

namespace kestrio::host {

namespace {

constexpr int kStarted = 42;
constexpr int kNotStartable = 2;
constexpr int kNotStarted = 5;
constexpr int kEndedAtStart = 0;

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The kernel's name of a process: its executable's file name cut to 15 bytes.
// A zombie keeps it until it is reaped.
std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The parent of a process (from /proc/PID/status, readable by anyone), or 0.
pid_t parent_of(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("PPid:")) return static_cast<pid_t>(std::strtol(line.c_str() + 5, nullptr, 10));
  }
  return 0;
}

// The elevated copy supervises the window process it starts as the user
// (host/supervisor.h): the window that counts is one of a child of `pid`.
bool child_shows_window(platform::Desktop& desktop, pid_t pid) {
  auto windows = desktop.client_windows();
  if (!windows) return false;  // the display is busy or gone: ask again
  return std::ranges::any_of(*windows, [pid](const platform::DesktopWindow& w) {
    return w.pid != 0 && parent_of(w.pid) == pid;
  });
}

int run_pkexec(const std::filesystem::path& pkexec, const std::filesystem::path& exe, platform::Desktop& desktop) {
  std::string program = pkexec.string();
  std::string target = exe.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return kNotStartable;

  // Until exec the child carries our own name, and the kernel lets a vfork
  // parent run on a moment before it renames the child: the name alone is no
  // proof. A window of its child is (pkexec starts none), checked once the
  // process carries our name; an ended process keeps its last name, which
  // tells a refusal from a copy that died at start.
  const std::string own_name = exe.filename().string().substr(0, 15);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      const bool was_ours = process_name(pid) == own_name;
      int status = 0;
      waitpid(pid, &status, 0);
      return was_ours ? kEndedAtStart : kNotStarted;
    }
    if (process_name(pid) == own_name && child_shows_window(desktop, pid)) return kStarted;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

Status relaunch_current_exe_as_admin(Services& services) {
  auto exe = services.exe.path();
  if (!exe) return fail("Nie udało się pobrać ścieżki EXE: " + exe.error());
  std::cerr << "[RELAUNCH] relaunch_current_exe_as_admin: exe_path = " << exe->string() << "\n";
  const auto gate = decide_relaunch(*exe, static_cast<std::uint32_t>(getuid()), services.relaunch_gate);
  int result = kNotStarted;
  if (gate.allowed()) {
    result = run_pkexec(services.elevation_program, gate.path, services.desktop);
  } else {
    services.logs.write_sys_log(relaunch_gate_log_line(gate));
  }
  std::cerr << "[RELAUNCH] ShellExecuteW result = " << result << "\n";
  if (result > 32) {
    std::cerr << "[RELAUNCH] UAC uruchomiony poprawnie, kod ShellExecuteW: " << result << "\n";
    return {};
  }
  std::cerr << "[RELAUNCH] Nie udało się uruchomić UAC (kod ShellExecuteW: " << result << ")\n";
  return fail("Nie udało się uruchomić UAC (kod ShellExecuteW: " + std::to_string(result) + ")");
}

}  // namespace kestrio::host
