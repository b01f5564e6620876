#pragma once
// The desktop's windows as the window system reports them (X11 on Linux).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

struct DesktopWindow {
  std::uint64_t id = 0;   // the window system's id of the window
  std::uint32_t pid = 0;  // owning process as the window system knows it, 0 when unknown
  std::string title;      // UTF-8
};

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
