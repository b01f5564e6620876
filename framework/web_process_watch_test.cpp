#include "framework/web_process_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrio::framework {
namespace {

struct Case {
  const char* name;
  std::vector<std::int64_t> ends;  // times of the ends, ms
  std::vector<bool> reload;        // the answer to each
};

TEST(ReloadBudget, ThreeEndsInAMinuteStopTheReloads) {
  const Case cases[] = {
      {"one end", {1000}, {true}},
      {"two ends at once", {1000, 1001}, {true, true}},
      {"the third within the minute", {0, 20'000, 59'999}, {true, true, false}},
      {"the third a minute after the first", {0, 20'000, 60'000}, {true, true, true}},
      {"ends spread out never use it up", {0, 40'000, 80'000, 120'000, 160'000}, {true, true, true, true, true}},
      {"the window slides", {0, 50'000, 70'000, 100'000}, {true, true, true, false}},
      {"used up for good", {0, 1, 2, 600'000, 1'200'000}, {true, true, false, false, false}},
  };
  for (const auto& c : cases) {
    ReloadBudget budget = engine_reload_budget();
    std::vector<bool> got;
    for (auto at : c.ends) got.push_back(budget.reload_after_end(at));
    EXPECT_EQ(got, c.reload) << c.name;
    EXPECT_EQ(budget.used_up(), !c.reload.back()) << c.name;
  }
}

TEST(ReloadBudget, OtherSizes) {
  ReloadBudget once(1, 1000);
  EXPECT_FALSE(once.reload_after_end(5));
  ReloadBudget five(5, 10'000);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(five.reload_after_end(i * 100)) << i;
  EXPECT_FALSE(five.reload_after_end(9'999));
}

}  // namespace
}  // namespace kestrio::framework
