// The set-up hook: runs once on the main thread when the window exists.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "guards/blocked_apps.h"
#include "guards/drive_identity.h"
#include "guards/internet_monitor.h"
#include "guards/keyboard_hook.h"
#include "guards/window_guard.h"
#include "host/app.h"
#include "host/process_commands.h"
#include "platform/supervisor_channel.h"

namespace kestrio::host {

void setup_app(framework::App& app, Services& services) {
  framework::Window* window = get_main_window(app);
  if (!window) {
    std::cerr << "window main not found\n";
    std::abort();
  }
  // The elevation prompt (the desktop's polkit agent) opens while the window,
  // full screen and kept above, already stands: take it off the screen so the
  // prompt can always be answered. The window operations below bring it back
  // when the program goes on here.
  auto relaunch = [&] {
    (void)window->hide();
    return relaunch_current_exe_as_admin(services);
  };

  const bool supervised = platform::supervisor_link() != nullptr;
  auto elevated = is_process_elevated(services.env);
  if (!elevated && supervised) {
    // The window process of a supervisor has its rights already; a new
    // relaunch would only start a second supervisor. Its checks show what the
    // supervisor could not tell.
    services.logs.write_sys_log("[ERROR] Nie udało się sprawdzić uprawnień administratora: " + elevated.error());
  } else if (!elevated) {
    services.logs.write_sys_log("[ERROR] Nie udało się sprawdzić uprawnień administratora: " + elevated.error());
    auto relaunched = relaunch();
    if (!relaunched) services.logs.write_sys_log("[ERROR] " + relaunched.error());
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (elevated && !*elevated && !supervised) {
    services.logs.write_sys_log(
        "[SECURITY] Aplikacja uruchomiona bez uprawnień administratora - próba podniesienia UAC");
    auto relaunched = relaunch();
    if (relaunched) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    services.logs.write_sys_log("[ERROR] " + relaunched.error());
  }

  (void)window->set_fullscreen(true);
  (void)window->set_always_on_top(true);
  (void)window->show();
  (void)window->set_focus();

  (void)guards::start_keyboard_hook_thread(app, services.logs);
  (void)guards::start_window_guard(app, services.logs);
  std::thread([&services] { guards::monitor_internet_connection(services.logs); }).detach();
  guards::start_blocked_app_monitor(app, services);
  // The drive's serial, read now while the drive is surely there: a lock
  // written after the drive was pulled binds to it.
  std::thread([&services] { (void)guards::get_drive_serial(services); }).detach();
}

}  // namespace kestrio::host
