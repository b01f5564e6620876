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
  std::uint32_t pid = 0;  // owning process, 0 when unknown
  std::string title;      // UTF-8
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The mapped top-level client windows, in stacking or listing order.
  virtual Result<std::vector<DesktopWindow>> client_windows() = 0;
  // The window that has the focus, or nothing.
  virtual Result<std::optional<DesktopWindow>> active_window() = 0;
  // Asks the window's owner to close it.
  virtual Status close_window(std::uint64_t id) = 0;
};

}  // namespace kestrio::platform
