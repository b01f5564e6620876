#include "framework/window_keeper.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrio::framework {
namespace {

constexpr WindowLook kInPlace{.mapped = true, .fullscreen = true, .above = true, .on_top = true, .covers_screen = true};

WindowLook with(WindowLook look, bool WindowLook::*field, bool value) {
  look.*field = value;
  return look;
}

// A few looks in order: what each asks for and reports.
struct Step {
  WindowLook look;
  bool restore;
  std::optional<WindowChange> report;
};

void expect_steps(PlaceWatch& watch, const std::vector<Step>& steps, const char* what,
                  bool fullscreen = true, bool above = true) {
  int n = 0;
  for (const Step& step : steps) {
    const PlaceDecision d = watch.look(step.look, fullscreen, above);
    EXPECT_EQ(d.restore, step.restore) << what << ", look " << n;
    EXPECT_EQ(d.report, step.report) << what << ", look " << n;
    ++n;
  }
}

TEST(PlaceWatch, EachChangeByAnotherClientIsAskedBackAndReportedOnceGivenBack) {
  const WindowLook unmapped{};  // withdrawn: no state of the window manager's is left either
  const WindowLook iconic{.iconic = true, .fullscreen = true, .above = true, .covers_screen = true};
  const WindowLook windowed{.mapped = true, .on_top = true};
  struct Case {
    const char* what;
    WindowLook changed;
    WindowChange change;
  } cases[] = {
      {"unmapped", unmapped, WindowChange::hidden},
      {"iconified", iconic, WindowChange::iconified},
      {"out of full screen and above", windowed, WindowChange::left_fullscreen},
      {"out of above", with(kInPlace, &WindowLook::above, false), WindowChange::left_above},
      {"lowered", with(kInPlace, &WindowLook::on_top, false), WindowChange::lowered},
      {"moved", with(kInPlace, &WindowLook::covers_screen, false), WindowChange::moved},
  };
  for (const auto& c : cases) {
    PlaceWatch watch;
    expect_steps(watch,
                 {{unmapped, false, {}},  // not yet shown at the start: nothing lost
                  {kInPlace, false, {}},
                  {kInPlace, false, {}},
                  {c.changed, true, {}},
                  {c.changed, false, {}},  // asked once, not again while the answer is awaited
                  {kInPlace, false, c.change},
                  {kInPlace, false, {}}},
                 c.what);
    // The same change again: reported again.
    expect_steps(watch, {{c.changed, true, {}}, {kInPlace, false, c.change}}, c.what);
  }
}

TEST(PlaceWatch, AStateTheWindowManagerDoesNotGiveIsAskedOnceAndNeverReported) {
  const WindowLook not_above = with(kInPlace, &WindowLook::above, false);
  {
    PlaceWatch watch;
    // Never given at all (full screen is never "above" under this window manager).
    std::vector<Step> steps(20, Step{not_above, false, {}});
    expect_steps(watch, steps, "never above");
  }
  {
    PlaceWatch watch;
    // Given at first, taken away by the window manager once full screen: asked once, then left.
    std::vector<Step> steps{{kInPlace, false, {}}, {not_above, true, {}}};
    for (int i = 0; i < 20; ++i) steps.push_back({not_above, false, {}});
    expect_steps(watch, steps, "above taken away for good");
    // A later change of another kind is still reported, the refused state not with it.
    const WindowLook lowered = with(not_above, &WindowLook::on_top, false);
    expect_steps(watch, {{lowered, true, {}}, {not_above, false, WindowChange::lowered}}, "lowered after");
    // Given of the window manager's own accord, then taken by someone: reported again.
    expect_steps(watch, {{kInPlace, false, {}}, {not_above, true, {}}, {kInPlace, false, WindowChange::left_above}},
                 "above again");
  }
  {
    PlaceWatch watch;
    // Given back only after the window stopped waiting for it: the window manager's own doing, no report.
    const WindowLook moved = with(kInPlace, &WindowLook::covers_screen, false);
    std::vector<Step> steps{{kInPlace, false, {}}, {moved, true, {}}};
    for (int i = 1; i < PlaceWatch::kRefusedAfterLooks + 2; ++i) steps.push_back({moved, false, {}});
    steps.push_back({kInPlace, false, {}});
    expect_steps(watch, steps, "given back late");
  }
}

TEST(PlaceWatch, AWindowOfAnotherClientOverTheWindowIsPushedUnderAtEachLookAndReportedAsLowered) {
  PlaceWatch watch;
  const WindowLook covered = with(kInPlace, &WindowLook::covered, true);
  // No window manager's policy puts it there: never left in place, however long it keeps coming back.
  std::vector<Step> steps{{kInPlace, false, {}}};
  for (int i = 0; i < 3 * PlaceWatch::kRefusedAfterLooks; ++i) steps.push_back({covered, true, {}});
  steps.push_back({kInPlace, false, WindowChange::lowered});
  steps.push_back({kInPlace, false, {}});
  expect_steps(watch, steps, "covered");
  expect_steps(watch, {{covered, true, {}}, {kInPlace, false, WindowChange::lowered}}, "covered again");
}

TEST(PlaceWatch, OneChangeThatTakesSeveralStatesIsOneReportOnceAllAreBack) {
  PlaceWatch watch;
  const WindowLook unmapped{};
  const WindowLook mapped_windowed{.mapped = true};
  const WindowLook full_not_on_top = with(kInPlace, &WindowLook::on_top, false);
  expect_steps(watch,
               {{kInPlace, false, {}},
                {unmapped, true, {}},
                // Mapped again, the rest still on its way: asked once more now that it stands.
                {mapped_windowed, true, {}},
                {full_not_on_top, false, {}},
                {kInPlace, false, WindowChange::hidden}},
               "unmapped");
  // Long off the screen: the map is asked again now and then, and waiting for
  // it does not count against the states that follow it.
  std::vector<Step> steps{{unmapped, true, {}}};
  for (int i = 1; i <= 3 * PlaceWatch::kRefusedAfterLooks; ++i)
    steps.push_back({unmapped, i % PlaceWatch::kRefusedAfterLooks == 0, {}});
  steps.push_back({mapped_windowed, true, {}});
  steps.push_back({kInPlace, false, WindowChange::hidden});
  expect_steps(watch, steps, "long unmapped");
}

TEST(PlaceWatch, AWindowSeenUnmappedBeforeItIsMarkedIconifiedWasIconified) {
  PlaceWatch watch;
  const WindowLook iconic{.iconic = true, .fullscreen = true, .above = true, .covers_screen = true};
  expect_steps(watch,
               {{kInPlace, false, {}},
                {WindowLook{.fullscreen = true, .above = true, .covers_screen = true}, true, {}},
                {iconic, true, {}},
                {kInPlace, false, WindowChange::iconified}},
               "unmapped, then marked iconified");
}

TEST(PlaceWatch, WhatTheProgramDoesNotAskForIsNotKept) {
  PlaceWatch watch;
  const WindowLook windowed{.mapped = true, .above = true, .on_top = true};
  // Full screen switched off by the page: neither it nor the screen's geometry is kept.
  expect_steps(watch, {{kInPlace, false, {}}, {windowed, false, {}}, {windowed, false, {}}}, "windowed", false);
  // Hidden by the program itself: what follows is a first showing again.
  watch.forget();
  expect_steps(watch, {{WindowLook{}, false, {}}, {kInPlace, false, {}}, {WindowLook{}, true, {}}}, "forgotten");
}

}  // namespace
}  // namespace kestrio::framework
