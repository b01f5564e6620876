#pragma once
// The desktop's windows as the window system reports them (X11 on Linux).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

// What a window is for, as its client declares it (_NET_WM_WINDOW_TYPE on X11).
// A window that declares nothing is a normal one.
enum class WindowType { normal, dialog, utility, toolbar, menu, splash, dock, desktop, notification, other };

struct DesktopWindow {
  std::uint64_t id = 0;   // the window system's id of the window
  std::uint32_t pid = 0;  // owning process as the window system knows it, 0 when unknown
  std::string title;      // UTF-8
  WindowType type = WindowType::normal;
};

// Whether a window of this type is a program's own window in front of the
// user: normal windows and dialogs, never docks, panels, the desktop,
// notifications, splash screens, menus, toolbars or utility palettes.
inline bool is_program_window_type(WindowType type) {
  return type == WindowType::normal || type == WindowType::dialog;
}

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The top-level client windows the window manager lists (minimised ones
  // included), or without a window manager the mapped top-level windows.
  virtual Result<std::vector<DesktopWindow>> client_windows() = 0;
  // The window that has the focus, or nothing.
  virtual Result<std::optional<DesktopWindow>> active_window() = 0;
  // Asks the window's owner to close it.
  virtual Status close_window(std::uint64_t id) = 0;
};

// The X11 desktop named by DISPLAY. Safe to use from several threads: each
// thread talks to the server over a connection of its own.
Desktop& system_desktop();

}  // namespace kestrio::platform
