#include "framework/keyboard_grab.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrio::framework {
namespace {

using enum GrabCheck;

// The checks in order, and which of them report a loss.
std::vector<bool> losses(GrabWatch& watch, const std::vector<GrabCheck>& checks) {
  std::vector<bool> out;
  for (GrabCheck check : checks) out.push_back(watch.record(check));
  return out;
}

TEST(GrabWatch, ReportsEachLossOnceUntilTheKeyboardIsHeldAgain) {
  struct Case {
    const char* what;
    std::vector<GrabCheck> checks;
    std::vector<bool> reported;
    bool held_after;
  } cases[] = {
      {"not yet mapped at the start, then taken: no loss", {kRefused, kRefused, kRetaken, kHeld}, {0, 0, 0, 0}, true},
      {"kept", {kRetaken, kHeld, kHeld}, {0, 0, 0}, true},
      {"broken and taken back at the next check", {kRetaken, kHeld, kRetaken, kHeld}, {0, 0, 1, 0}, true},
      {"taken by another client: one report while it keeps it",
       {kRetaken, kRefused, kRefused, kRefused, kHeld}, {0, 1, 0, 0, 0}, true},
      {"lost, given back, lost again: a second report",
       {kRetaken, kRefused, kRetaken, kHeld, kRefused, kRefused, kRetaken}, {0, 1, 0, 0, 1, 0, 0}, true},
      {"broken at two checks in a row: two losses", {kRetaken, kRetaken, kRetaken, kHeld}, {0, 1, 1, 0}, true},
      {"still refused", {kRetaken, kRefused, kRefused}, {0, 1, 0}, false},
  };
  for (const auto& c : cases) {
    GrabWatch watch;
    EXPECT_EQ(losses(watch, c.checks), c.reported) << c.what;
    EXPECT_EQ(watch.held(), c.held_after) << c.what;
  }
}

TEST(GrabWatch, AWindowThatTheProgramHidWaitsForItsFirstHoldAgain) {
  GrabWatch watch;
  EXPECT_FALSE(watch.record(kRetaken));
  watch.forget();
  // Hidden and shown again: the window cannot hold the keyboard for a while, then takes it.
  EXPECT_EQ(losses(watch, {kRefused, kRetaken, kHeld}), (std::vector<bool>{false, false, false}));
  // A loss after that reports again.
  EXPECT_TRUE(watch.record(kRefused));
}

TEST(GrabWatch, AWindowThatAnotherClientTookOffTheScreenLosesTheKeyboardOnlyIfItCannotTakeItBack) {
  {
    GrabWatch watch;
    EXPECT_FALSE(watch.record(kRetaken));
    watch.off_screen();
    EXPECT_EQ(losses(watch, {kRetaken, kHeld}), (std::vector<bool>{false, false}));
    EXPECT_TRUE(watch.held());
  }
  {
    GrabWatch watch;
    EXPECT_FALSE(watch.record(kRetaken));
    watch.off_screen();
    watch.off_screen();  // looked at again while still off the screen
    // Another client took the keyboard meanwhile: one loss, not one per check.
    EXPECT_EQ(losses(watch, {kRefused, kRefused, kRetaken, kRefused}), (std::vector<bool>{true, false, false, true}));
  }
  {
    GrabWatch watch;
    // Before the first hold and after a loss there is nothing to lose by going off the screen.
    watch.off_screen();
    EXPECT_FALSE(watch.record(kRefused));
    EXPECT_FALSE(watch.record(kRetaken));
    EXPECT_TRUE(watch.record(kRefused));
    watch.off_screen();
    EXPECT_FALSE(watch.record(kRefused));
  }
}

}  // namespace
}  // namespace kestrio::framework
