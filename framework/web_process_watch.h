#pragma once
// When the page's web engine ends (killed, crashed), the window loads the page
// again; an engine that keeps ending gets no endless reloads. This is the
// count of ends in a sliding window of time that decides between the two.
#include <cstdint>
#include <deque>

namespace kestrio::framework {

class ReloadBudget {
 public:
  // `ends` ends within `window_ms` milliseconds use the budget up.
  ReloadBudget(int ends, std::int64_t window_ms) : ends_(ends), window_ms_(window_ms) {}

  // Records an end at `now_ms` (a monotonic clock) and answers whether the
  // page may be loaded again: false once this end is the `ends`-th within the
  // window, and from then on for good.
  bool reload_after_end(std::int64_t now_ms);

  bool used_up() const { return used_up_; }

 private:
  int ends_;
  std::int64_t window_ms_;
  std::deque<std::int64_t> recent_;
  bool used_up_ = false;
};

// The program's own budget: the third end within a minute gives up.
inline constexpr int kEngineEndsBeforeNotice = 3;
inline constexpr std::int64_t kEngineEndWindowMs = 60'000;
inline ReloadBudget engine_reload_budget() { return ReloadBudget(kEngineEndsBeforeNotice, kEngineEndWindowMs); }

}  // namespace kestrio::framework
