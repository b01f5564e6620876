#pragma once
// Desktop-wide settings of the user session (GSettings on Linux).
#include <optional>

namespace kestrio::platform {

class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;
  // Whether the desktop never runs programs or opens windows for newly
  // inserted media; nothing when the desktop has no such setting.
  virtual std::optional<bool> autorun_never() = 0;
};

DesktopSettings& system_desktop_settings();

}  // namespace kestrio::platform
