#pragma once
// The two process-wide examination-mode flags. `set_exam_mode` writes both;
// the forbidden-application monitor reads the first, the keyboard filter the second.
#include <atomic>

namespace kestrio::guards {

extern std::atomic<bool> app_monitor_enabled;
extern std::atomic<bool> exam_mode_enabled;

// Switches examination mode for both readers (the monitor's flag first).
void set_exam_mode(bool enabled);

}  // namespace kestrio::guards
