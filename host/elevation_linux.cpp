// The elevated relaunch on Linux: pkexec (found on the search path) starts the
// executable again as root, with the display passed through.
//
// What counts as success: the pkexec process, after the user has authorised
// it, replaces itself with the program (pkexec execs its target), so the
// relaunch has succeeded once that process runs our executable, or when it
// ends with the program's own exit code; pkexec's codes 126 and 127 mean the
// authorisation was refused or failed. The number shown
// in the log lines is the relaunch's result code in the shell's convention:
// above 32 for success (42), 2 when pkexec cannot be started, 5 when it ended
// without starting the copy.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "host/app.h"

extern char** environ;

namespace kestrio::host {

namespace {

constexpr int kStarted = 42;
constexpr int kNotStartable = 2;
constexpr int kRefused = 5;

int run_pkexec(const std::filesystem::path& exe, const platform::Environment& env) {
  std::vector<std::string> args = {"pkexec", "env"};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (auto v = env.get(name)) args.push_back(std::string(name) + "=" + *v);
  }
  args.push_back(exe.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ) != 0) return kNotStartable;

  // Wait until the process runs our executable, or ends.
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(exe, ec);
  const auto proc_exe = "/proc/" + std::to_string(pid) + "/exe";
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // 126: authorisation dismissed or refused; 127: not authorised or no agent.
      // Any other end means the copy ran (and has already ended).
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
      return code == 126 || code == 127 ? kRefused : kStarted;
    }
    auto now = std::filesystem::read_symlink(proc_exe, ec);
    if (!ec && (now == target || now == exe)) return kStarted;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Status relaunch_current_exe_as_admin(Services& services) {
  auto exe = services.exe.path();
  if (!exe) return fail("Nie udało się pobrać ścieżki EXE: " + exe.error());
  std::cerr << "[RELAUNCH] relaunch_current_exe_as_admin: exe_path = " << exe->string() << "\n";
  int result = run_pkexec(*exe, services.env);
  std::cerr << "[RELAUNCH] ShellExecuteW result = " << result << "\n";
  if (result > 32) {
    std::cerr << "[RELAUNCH] UAC uruchomiony poprawnie, kod ShellExecuteW: " << result << "\n";
    return {};
  }
  std::cerr << "[RELAUNCH] Nie udało się uruchomić UAC (kod ShellExecuteW: " << result << ")\n";
  return fail("Nie udało się uruchomić UAC (kod ShellExecuteW: " + std::to_string(result) + ")");
}

}  // namespace kestrio::host
