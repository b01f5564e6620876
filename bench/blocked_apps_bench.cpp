// Prints the CPU time of one forbidden-application check on Linux with 50
// windows open, each owned by a process of its own: the desktop's window list,
// /proc for every owner, the configuration and the matching. Runs on a private
// Xvfb with openbox; exits with 1 when a check costs 20 ms or more.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "guards/blocked_apps.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/desktop_test_xvfb.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib names its status type with a macro that would hide ours.
#undef Status

namespace {

using namespace kestrio;

// Used twice: as the number of window owners forked, and as the exact count the first listing must
// reach before any check is timed.
constexpr int kWindows = 50;
constexpr int kChecks = 50;
// Compared with the worst CPU time of all checks, not the median, so one check at 20.0 ms or more
// makes the run exit with 1.
constexpr double kLimitMs = 20.0;

// Drops every line; `write_user_log` returns an empty Status, the same value the window code below
// returns for success.
class NoLogs final : public host::Logs {
 public:
  void write_sys_log(std::string_view) override {}
  Status write_user_log(std::string_view) override { return {}; }
};

class QuietConsole final : public platform::Console {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

// A process that shows one titled window until it is killed.
pid_t start_window_owner(const std::string& display, int index, int ready_fd) {
  // Both processes return from here: the parent at once with the child's pid, the child only
  // through `_exit`, since it ends in an endless pause.
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child opens its own display connection after the fork rather than sharing one with the
  // parent.
  Display* d = XOpenDisplay(display.c_str());
  if (!d) _exit(1);
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  // The title holds a non-ASCII dash, so it is stored as UTF-8 under _NET_WM_NAME and also under
  // the legacy name by XStoreName.
  std::string title = "Dokument " + std::to_string(index) + " – edycja";
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XStoreName(d, w, title.c_str());
  // Xlib passes format-32 property data as longs, so the pid is widened to long before it is
  // stored as _NET_WM_PID.
  long self = static_cast<long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&self), 1);
  XMapWindow(d, w);
  // The window is mapped on the server before the parent is told it is ready.
  XSync(d, False);
  char ok = 1;
  // Every child writes one byte to the shared pipe; `run` reads exactly kWindows bytes before it
  // goes on.
  if (write(ready_fd, &ok, 1) != 1) _exit(1);
  // Waits until `run` kills it with SIGKILL.
  for (;;) pause();
}

// How many clients the window manager lists.
long managed_clients(Display* d) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads up to 65536 window ids of the root window's _NET_CLIENT_LIST.
  XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 1 << 16, False,
                     XA_WINDOW, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  // A missing property, or one of another type, counts as no clients.
  return type == XA_WINDOW ? static_cast<long>(count) : 0;
}

double thread_cpu_ms() {
  timespec t{};
  // CPU time of the calling thread only: time spent waiting on the X server or on other processes
  // is left out and shows up in the wall time instead.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int run(const platform::testing::PrivateXServer& server) {
  if (server.display.empty()) {
    std::fprintf(stderr, "could not start Xvfb\n");
    // Exit code 2 marks a run that could not measure, apart from 1, which means over the limit.
    return 2;
  }
  // Set before the services are built, so the desktop layer connects to the private server.
  setenv("DISPLAY", server.display.c_str(), 1);

  int fds[2];
  if (pipe(fds) != 0) return 2;
  std::vector<pid_t> owners;
  for (int i = 0; i < kWindows; ++i) owners.push_back(start_window_owner(server.display, i, fds[1]));
  for (int i = 0; i < kWindows; ++i) {
    char ok;
    if (read(fds[0], &ok, 1) != 1) return 2;
  }

  NoLogs logs;
  QuietConsole console;
  host::Services services{platform::system_clock(),     platform::system_environment(), platform::running_executable(),
                          platform::system_programs(),  logs,                           console,
                          platform::system_desktop(),   platform::system_processes()};
  // The own-process test is computed once when the lambda is made; each call of `source` then
  // takes fresh snapshots of the desktop.
  guards::SnapshotSource source = [&services, own = guards::own_process_test(services)] {
    return guards::desktop_window_snapshots(services.desktop, services.processes, own);
  };

  // Wait until the window manager has taken every window over.
  Display* probe = XOpenDisplay(server.display.c_str());
  if (!probe) return 2;
  // Waits at most 400 × 25 ms = 10 s for the window manager to list all 50 windows.
  for (int i = 0; i < 400 && managed_clients(probe) < kWindows; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  XCloseDisplay(probe);
  // An untimed first listing, which also checks that every window and its owner can be seen.
  auto first_list = source();
  size_t listed = first_list ? first_list->size() : 0;

  int code = 0;
  if (listed != kWindows) {
    std::fprintf(stderr, "%zu windows listed instead of %d\n", listed, kWindows);
    code = 2;
  } else {
    std::vector<double> cpu, wall;
    for (int i = 0; i < kChecks; ++i) {
      auto wall_start = std::chrono::steady_clock::now();
      double start = thread_cpu_ms();
      auto found = guards::find_blocked_app(source, services);
      cpu.push_back(thread_cpu_ms() - start);
      wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count());
      // An error and a found application are both wrong here, since none of the windows is
      // expected to match.
      if (!found || *found) {
        std::fprintf(stderr, "unexpected answer: %s\n", found ? found->value().c_str() : found.error().c_str());
        code = 2;
        break;
      }
    }
    if (code == 0) {
      // Taken before sorting, so the first check's cost is reported on its own.
      double first = cpu.front();
      std::sort(cpu.begin(), cpu.end());
      std::sort(wall.begin(), wall.end());
      // With 50 checks the median is element 25 of the sorted times.
      double median = cpu[cpu.size() / 2], worst = cpu.back();
      std::printf("blocked-app check, %d windows of %d processes: CPU time first %.2f ms, median %.2f ms, "
                  "max %.2f ms (wall median %.2f ms) over %d checks; limit %.0f ms\n",
                  kWindows, kWindows, first, median, worst, wall[wall.size() / 2], kChecks, kLimitMs);
      if (worst >= kLimitMs) code = 1;
    }
  }
  for (pid_t pid : owners) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return code;
}

int main() {
  int code;
  {
    // The server lives only in this block, so it is torn down before the process leaves.
    platform::testing::PrivateXServer server(true);
    code = run(server);
  }
  // The desktop layer's connections die with the server; leave without closing them.
  std::fflush(nullptr);
  // `_exit` skips static destructors and atexit handlers and does not flush stdio, hence the
  // fflush before it.
  _exit(code);
}
