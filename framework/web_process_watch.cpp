#include "framework/web_process_watch.h"

namespace kestrio::framework {

bool ReloadBudget::reload_after_end(std::int64_t now_ms) {
  if (used_up_) return false;
  // An end exactly `window_ms_` ago counts no more.
  while (!recent_.empty() && now_ms - recent_.front() >= window_ms_) recent_.pop_front();
  recent_.push_back(now_ms);
  if (static_cast<int>(recent_.size()) >= ends_) used_up_ = true;
  return !used_up_;
}

}  // namespace kestrio::framework
