/*
 * Tests the flag precedence directly, then the power-supply reader against a throwaway folder tree
 * built for each test. The tree is laid out like the kernel's: one folder per supply, with one
 * file per attribute.
 */
#include "platform/power_supply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

// Each case sets flags that disagree, so the expected state shows which test comes first.
TEST(BatteryFlags, TestedInTheirOrder) {
  EXPECT_EQ(battery_state_from_flags(0), BatteryState::unknown);
  EXPECT_EQ(battery_state_from_flags(battery_power_on_line), BatteryState::full);
  EXPECT_EQ(battery_state_from_flags(battery_power_on_line | battery_discharging), BatteryState::discharging);
  EXPECT_EQ(battery_state_from_flags(battery_discharging | battery_critical), BatteryState::empty);
  EXPECT_EQ(battery_state_from_flags(battery_charging | battery_critical | battery_power_on_line),
            BatteryState::charging);
}

// A power-supply tree: one folder per supply with its attribute files.
class SupplyTree : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes run side by side from sharing a tree. SetUp
  // and TearDown make the tree fresh for each test.
  fs::path root = fs::temp_directory_path() / ("kestrio-power-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
  void supply(const std::string& name, const std::map<std::string, std::string>& attributes) {
    fs::create_directories(root / name);
    // Each attribute is written with a trailing newline, as the kernel's files have, so the
    // trimming is exercised.
    for (const auto& [file, text] : attributes) std::ofstream(root / name / file) << text << "\n";
  }
  // A failed listing fails the test and then reads as an empty list, so the checks that follow
  // still run.
  std::vector<Result<BatteryState>> read() {
    auto list = power_supply_batteries(root)->batteries();
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<Result<BatteryState>>{};
  }
};

// Folders are made out of order and come back in name order. BAT6 is hidden by present 0, the
// mouse is not a Battery, "Unknown" gives unknown, and critical turns discharging into empty: six
// entries in all.
TEST_F(SupplyTree, BatteryStatusesMapToStatesInNameOrder) {
  supply("BAT2", {{"type", "Battery"}, {"status", "Charging"}});
  supply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  supply("BAT1", {{"type", "Battery"}, {"status", "Full"}});
  supply("BAT3", {{"type", "Battery"}, {"status", "Not charging"}});
  supply("BAT4", {{"type", "Battery"}, {"status", "Unknown"}});
  supply("BAT5", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity_level", "Critical"}});
  supply("BAT6", {{"type", "Battery"}, {"status", "Full"}, {"present", "0"}});
  supply("hidpp_battery_0", {{"type", "Mouse"}, {"status", "Charging"}});
  auto list = read();
  std::vector<BatteryState> states;
  // An error entry would read as unknown here; this tree has none.
  for (const auto& b : list) states.push_back(b.value_or(BatteryState::unknown));
  EXPECT_EQ(states, (std::vector<BatteryState>{BatteryState::discharging, BatteryState::full, BatteryState::charging,
                                               BatteryState::full, BatteryState::unknown, BatteryState::empty}));
}

// AC sorts first but is not a battery, so there are two entries. Mains on line makes BAT0's
// "Unknown" full, but BAT1 stays discharging.
TEST_F(SupplyTree, MainsOnLineMakesAnIdleBatteryFull) {
  supply("AC", {{"type", "Mains"}, {"online", "1"}});
  supply("BAT0", {{"type", "Battery"}, {"status", "Unknown"}});
  supply("BAT1", {{"type", "Battery"}, {"status", "Discharging"}});
  auto list = read();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[0], BatteryState::full);
  EXPECT_EQ(*list[1], BatteryState::discharging);
}

TEST_F(SupplyTree, FailuresOfOneBatteryAndOfTheWholeTree) {
  // The missing status yields an error carrying the folder name and the system's text for ENOENT,
  // while BAT1 is still read.
  supply("BAT0", {{"type", "Battery"}});  // no status file
  supply("BAT1", {{"type", "Battery"}, {"status", "Full"}});
  auto list = read();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].error(), "Nie udało się odczytać stanu baterii BAT0: No such file or directory (os error 2)");
  EXPECT_EQ(*list[1], BatteryState::full);

  EXPECT_TRUE(power_supply_batteries(root)->open());
  // An absent root fails both open and the whole listing, each with its own message.
  auto missing = power_supply_batteries(root / "absent");
  EXPECT_FALSE(missing->open());
  EXPECT_EQ(missing->batteries().error(), "Nie udało się wyliczyć baterii: No such file or directory (os error 2)");
}

// With only mains supplies the battery list is empty either way. mains_online tells the two cases
// apart: false with online 0, true once ADP1 reports 1, and false when the root is absent.
TEST_F(SupplyTree, NoBatteriesIsAnEmptyListAndMainsOnLineIsToldApart) {
  supply("AC", {{"type", "Mains"}, {"online", "0"}});
  EXPECT_TRUE(read().empty());
  EXPECT_FALSE(power_supply_batteries(root)->mains_online());
  supply("ADP1", {{"type", "Mains"}, {"online", "1"}});
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(power_supply_batteries(root)->mains_online());
  EXPECT_FALSE(power_supply_batteries(root / "absent")->mains_online());
}

}  // namespace
}  // namespace kestrio::platform
