#pragma once
// The page's questions about the desktop's windows and programs, and the
// closing of some of them. On Linux they are answered from the X11 desktop
// and /proc; the Windows way lives in guards/window_powershell.h.
#include <cstdint>
#include <string>
#include <vector>

#include "guards/window_list.h"
#include "host/services.h"
#include "platform/json.h"
#include "platform/result.h"

namespace kestrio::guards {

// The window in front: "PROGRAM PATH - TITLE", and whether it is a window of
// one of the program's own processes (guards/own_processes.h), which its path
// or title cannot tell. When the path cannot be read the process's name
// stands for it, and "PID <number>" when not even the process can be read.
// An error when no window is in front or the window system names no process.
struct ActiveWindow {
  std::string window;
  bool own = false;
};
Result<ActiveWindow> check_active_window(host::Services& services);
// The page's form: {"own":..,"window":..}.
Json active_window_json(const ActiveWindow& active);
Result<std::vector<OpenWindowEntry>> list_open_program_windows(host::Services& services);
// Ends each listed process with its children; the number ended. Logged.
std::uint32_t close_program_windows_by_pid(host::Services& services, const std::vector<std::uint32_t>& pids);
// When the program runs from removable media, closes the file managers'
// windows; the number asked to close. Logged when it looked.
Result<std::uint32_t> close_explorer_windows_on_usb_start(host::Services& services);
Result<bool> is_photos_app_running(host::Services& services);
Result<bool> is_autoplay_disabled(host::Services& services);

// The desktop's windows as process records (ProcessName, MainWindowTitle,
// Path, Id): the session user's program windows (is_user_program_window) with
// a title, the program's own among them.
Result<Json> desktop_process_records(host::Services& services);

}  // namespace kestrio::guards
