// On Linux the programs with windows come from the desktop's client list and
// /proc, in place of PowerShell's process list.
#include <thread>

#include "guards/blocked_apps.h"
#include "guards/exam_mode.h"

namespace kestrio::guards {

void start_blocked_app_monitor(framework::App& app, host::Services& services) {
  std::thread([&app, &services] {
    SnapshotSource source = [&services, own = own_process_test(services)] {
      return desktop_window_snapshots(services.desktop, services.processes, own);
    };
    BlockedAppCheck check = [&services, source] { return find_blocked_app(source, services); };
    Sleeper sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    monitor_blocked_apps(app, services.logs, app_monitor_enabled, check, sleep);
  }).detach();
}

}  // namespace kestrio::guards
