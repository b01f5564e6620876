#include "guards/exam_mode.h"

namespace kestrio::guards {

std::atomic<bool> app_monitor_enabled{false};
std::atomic<bool> exam_mode_enabled{false};

// Each reader only polls its flag, so no ordering between them is needed.
void set_exam_mode(bool enabled) {
  app_monitor_enabled.store(enabled, std::memory_order_relaxed);
  exam_mode_enabled.store(enabled, std::memory_order_relaxed);
}

}  // namespace kestrio::guards
