#include "guards/exam_mode.h"

namespace kestrio::guards {

std::atomic<bool> app_monitor_enabled{false};
std::atomic<bool> exam_mode_enabled{false};

}  // namespace kestrio::guards
