#pragma once
// Desktop-wide settings of the user session (GSettings on Linux).
#include <memory>
#include <optional>

#include "platform/session_programs.h"

namespace kestrio::platform {

class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;
  // Whether the desktop never runs programs or opens windows for newly
  // inserted media; nothing when the desktop has no such setting.
  virtual std::optional<bool> autorun_never() = 0;
};

// The session user's settings: read in this process when the session user is
// the process's own user, else by `gsettings` run as the session user (their
// settings database is theirs, and root's answers would be root's settings).
DesktopSettings& system_desktop_settings();

// The settings as `gsettings get` run by `programs` prints them.
std::unique_ptr<DesktopSettings> gsettings_program_settings(SessionPrograms& programs);

}  // namespace kestrio::platform
