/*
 * Tests the keyboard guard's decision for each key in and out of examination mode, the per-group
 * log throttling, a clock before 1970, the key names in log lines, the keysym-to-virtual-key
 * mapping and its translator, and the Linux wiring of the filter to the main window. `Judge` gives
 * each case fresh logs, fresh throttles and a counting fake clock, so no case inherits another's
 * throttle state. The last test writes the global `exam_mode_enabled` and sets it back to false
 * before it ends.
 */
#include "guards/keyboard_hook.h"

#include <gtest/gtest.h>

#include "guards/exam_mode.h"
#include "guards/keysym_map.h"
#include "host/fakes.h"

namespace kestrio::guards {
namespace {

using host::RecordingLogs;

struct Judge {
  RecordingLogs logs;
  KeyboardThrottles throttles;
  // A start far past 1500 ms lets the first throttled event of each group log, since the throttles
  // start at 0; with `now` at 0 nothing would log, as the test before 1970 shows.
  std::uint64_t now = 1'700'000'000'000;
  int clock_reads = 0;
  // Counting reads lets a test prove that a path never asks for the time.
  std::function<std::uint64_t()> clock = [this] {
    ++clock_reads;
    return now;
  };
  bool operator()(unsigned message, unsigned vk, bool exam, bool ctrl = false, bool right_alt = false,
                  bool shift = false) {
    // The braces fill `KeyEventInput` in field order: message, vk, ctrl_held, right_alt_held,
    // shift_held.
    return keyboard_hook_proc({message, vk, ctrl, right_alt, shift}, exam, throttles, logs, clock);
  }
};

// One row holds both expected outcomes, so each key is checked before and during the examination.
struct Case {
  const char* what;
  unsigned message, vk;
  bool ctrl, right_alt, shift;
  bool swallowed_out_of_exam, swallowed_in_exam;
};

TEST(KeyboardHook, DecidesEachKeyInAndOutOfExamMode) {
  // The Alt+Menu row passes because the Menu rule looks only at plain key messages. Ctrl+A
  // released passes because the Ctrl rule judges only key-down messages. Ctrl with right Alt
  // passes so that AltGr letters can be typed. Shift with Ctrl held is blocked because Shift is
  // not in the allowed list. Keypad 0 (0x60) is blocked because only the main-row 0 (0x30) is
  // allowed.
  const Case cases[] = {
      {"left Windows key down", kWmKeyDown, kVkLWin, false, false, false, true, true},
      {"right Windows key up", kWmKeyUp, kVkRWin, false, false, false, true, true},
      {"Windows key as system key", kWmSysKeyDown, kVkLWin, false, false, false, true, true},
      {"Windows key released as system key", kWmSysKeyUp, kVkRWin, false, false, false, true, true},
      {"Menu key down", kWmKeyDown, kVkApps, false, false, false, false, true},
      {"Menu key up", kWmKeyUp, kVkApps, false, false, false, false, true},
      {"Alt+Menu", kWmSysKeyDown, kVkApps, false, false, false, false, false},
      {"Ctrl+Tab", kWmKeyDown, kVkTab, true, false, false, true, true},
      {"Ctrl+Tab released", kWmKeyUp, kVkTab, true, false, false, true, true},
      {"Tab", kWmKeyDown, kVkTab, false, false, false, false, false},
      {"Alt+Tab", kWmSysKeyDown, kVkTab, false, false, false, true, true},
      {"Alt+Tab released", kWmSysKeyUp, kVkTab, false, false, false, true, true},
      {"Alt+F4", kWmSysKeyDown, kVkF4, false, false, false, true, true},
      {"F4", kWmKeyDown, kVkF4, false, false, false, false, false},
      {"Ctrl+A", kWmKeyDown, 'A', true, false, false, false, true},
      {"Ctrl+A as system key", kWmSysKeyDown, 'A', true, false, false, false, true},
      {"Ctrl+A released", kWmKeyUp, 'A', true, false, false, false, false},
      {"Ctrl+C", kWmKeyDown, 'C', true, false, false, false, false},
      {"Ctrl+V", kWmKeyDown, 'V', true, false, false, false, false},
      {"Ctrl+Z", kWmKeyDown, 'Z', true, false, false, false, false},
      {"Ctrl+S", kWmKeyDown, 'S', true, false, false, false, false},
      {"Ctrl+numeric keypad +", kWmKeyDown, 0x6B, true, false, false, false, false},
      {"Ctrl+=", kWmKeyDown, 0xBB, true, false, false, false, false},
      {"Ctrl+0 (zoom reset)", kWmKeyDown, 0x30, true, false, false, false, false},
      {"Ctrl+9", kWmKeyDown, 0x39, true, false, false, false, true},
      {"Ctrl+numeric keypad 0", kWmKeyDown, 0x60, true, false, false, false, true},
      {"Ctrl+numeric keypad *", kWmKeyDown, 0x6A, true, false, false, false, true},
      {"Ctrl and right Alt with a letter", kWmKeyDown, 'A', true, true, false, false, false},
      {"Shift while Ctrl is held", kWmKeyDown, kVkLShift, true, false, false, false, true},
      {"left Ctrl repeating", kWmKeyDown, kVkLControl, true, false, false, false, false},
      {"right Ctrl while left is held", kWmKeyDown, kVkRControl, true, false, false, false, false},
      {"Ctrl+Shift+Q (secret exit)", kWmKeyDown, 'Q', true, false, true, false, false},
      {"Ctrl+Q", kWmKeyDown, 'Q', true, false, false, false, true},
      {"Ctrl+Shift+A", kWmKeyDown, 'A', true, false, true, false, true},
      {"plain letter", kWmKeyDown, 'A', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    for (bool exam : {false, true}) {
      // A new Judge for each mode keeps the first run's logging from throttling the second.
      Judge judge;
      bool expected = exam ? c.swallowed_in_exam : c.swallowed_out_of_exam;
      EXPECT_EQ(judge(c.message, c.vk, exam, c.ctrl, c.right_alt, c.shift), expected)
          << c.what << (exam ? " (examination mode)" : " (before the examination)");
      // Swallowed keys are not checked here, because whether they log depends on their group's
      // throttle.
      if (!expected) {
        EXPECT_TRUE(judge.logs.sys.empty() && judge.logs.user.empty()) << c.what << ": a passed key logs nothing";
      }
    }
  }
}

TEST(KeyboardHook, BlockedShortcutLogsBothLinesAtEveryEvent) {
  Judge judge;
  // Ctrl+A is sent with exam true and ctrl true. All three presses come at the same instant and
  // each one logs, because the blocked-shortcut path has no throttle.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(judge(kWmKeyDown, 'A', true, true));
  EXPECT_EQ(judge.logs.sys, std::vector<std::string>(3, "Wcisnieto skrot klawiszowy Ctrl+A - zablokowany"));
  EXPECT_EQ(judge.logs.user, std::vector<std::string>(3, "Uzyto skrotu klawiszowego Ctrl+A"));
  // Zero reads shows that the Ctrl path never asks the clock.
  EXPECT_EQ(judge.clock_reads, 0);

  Judge names;
  // The names come out as "1", "F5" (0x74 - 0x70 + 1), "P", and hexadecimal for keypad * and left
  // Shift, which have no name.
  for (unsigned vk : {0x31u, 0x74u, 0x50u, 0x6Au, 0xA0u}) names(kWmKeyDown, vk, true, true);
  EXPECT_EQ(names.logs.user,
            (std::vector<std::string>{"Uzyto skrotu klawiszowego Ctrl+1", "Uzyto skrotu klawiszowego Ctrl+F5",
                                      "Uzyto skrotu klawiszowego Ctrl+P", "Uzyto skrotu klawiszowego Ctrl+0x6A",
                                      "Uzyto skrotu klawiszowego Ctrl+0xA0"}));
}

TEST(KeyboardHook, EachGroupLogsItsLinesAtMostOncePerInterval) {
  struct Group {
    unsigned message, vk;
    bool exam, ctrl;
    const char* sys;
    const char* user;  // nullptr: the group writes no user line
  };
  const Group groups[] = {
      {kWmKeyDown, kVkLWin, false, false, "Wcisnieto znak Windows - egzamin nadal trwa", "Wcisnieto znak Windows"},
      {kWmKeyDown, kVkApps, true, false, "Wcisnieto klawisz Menu/Apps - egzamin nadal trwa",
       "Wcisnieto klawisz funkcyjny (Menu/Apps)"},
      {kWmKeyDown, kVkTab, false, true, "Wcisnieto Ctrl+Tab - egzamin nadal trwa", nullptr},
      {kWmSysKeyDown, kVkTab, false, false, "Wcisnieto Alt+Tab - egzamin nadal trwa", "Wcisnieto Alt+Tab"},
      {kWmSysKeyDown, kVkF4, false, false, "Wcisnieto Alt+F4 - egzamin nadal trwa", nullptr},
  };
  for (const Group& g : groups) {
    Judge judge;
    // Held down for 3.2 s with auto-repeat every 30 ms: logs at 0, 1.5 s and 3 s.
    const std::uint64_t start = judge.now;
    // Events come at t = 0, 30, …, 3180. The group logs at 0, at 1500 (elapsed exactly 1500) and
    // at 3000, so it logs 3 times.
    for (std::uint64_t t = 0; t <= 3200; t += 30) {
      judge.now = start + t;
      EXPECT_TRUE(judge(g.message, g.vk, g.exam, g.ctrl));
    }
    // The release at 3230 comes only 230 ms after the last line, so it is swallowed without
    // logging.
    judge.now = start + 3230;
    // The groups sent as plain key-down are released as plain key-up, and the Alt groups as system
    // key-up.
    EXPECT_TRUE(judge(g.message == kWmKeyDown ? kWmKeyUp : kWmSysKeyUp, g.vk, g.exam, g.ctrl));
    EXPECT_EQ(judge.logs.sys, std::vector<std::string>(3, g.sys)) << g.sys;
    // The Ctrl+Tab and Alt+F4 groups write only system lines.
    EXPECT_EQ(judge.logs.user, g.user ? std::vector<std::string>(3, g.user) : std::vector<std::string>{}) << g.sys;
  }
}

// Three groups within 400 ms each log once, because each has its own LogThrottle.
TEST(KeyboardHook, GroupsAreThrottledIndependently) {
  Judge judge;
  EXPECT_TRUE(judge(kWmSysKeyDown, kVkTab, false));
  judge.now += 200;
  EXPECT_TRUE(judge(kWmSysKeyDown, kVkF4, false));
  judge.now += 200;
  EXPECT_TRUE(judge(kWmKeyDown, kVkLWin, false));
  EXPECT_EQ(judge.logs.sys, (std::vector<std::string>{"Wcisnieto Alt+Tab - egzamin nadal trwa",
                                                       "Wcisnieto Alt+F4 - egzamin nadal trwa",
                                                       "Wcisnieto znak Windows - egzamin nadal trwa"}));
  // Alt+F4 is absent here because its group writes no user line.
  EXPECT_EQ(judge.logs.user, (std::vector<std::string>{"Wcisnieto Alt+Tab", "Wcisnieto znak Windows"}));
}

TEST(KeyboardHook, ClockBefore1970SwallowsWithoutLogging) {
  using namespace std::chrono;
  // An instant 5 s before the epoch clamps to 0 instead of wrapping around as unsigned.
  EXPECT_EQ(unix_millis(system_clock::time_point{} - seconds(5)), 0u);
  EXPECT_EQ(unix_millis(system_clock::time_point{} + milliseconds(1'234'567)), 1'234'567u);

  Judge judge;
  // With `now` at 0 and every `last_logged_ms` at 0, elapsed is 0, which is below 1500. Every
  // throttled key is still swallowed but never logged.
  judge.now = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(judge(kWmKeyDown, kVkLWin, false));
    EXPECT_TRUE(judge(kWmSysKeyDown, kVkTab, false));
  }
  EXPECT_TRUE(judge.logs.sys.empty());
  EXPECT_TRUE(judge.logs.user.empty());
}

TEST(KeyboardHook, ThrottleToleratesAClockThatGoesBack) {
  LogThrottle throttle;
  EXPECT_TRUE(throttle.may_log(10'000));
  // Elapsed is 1499, one short of the interval.
  EXPECT_FALSE(throttle.may_log(11'499));
  EXPECT_FALSE(throttle.may_log(5'000));  // earlier than the last line: elapsed counts as 0
  // Exactly 1500 passes, because the check is strictly less-than.
  EXPECT_TRUE(throttle.may_log(11'500));
  EXPECT_EQ(throttle.last_logged_ms, 11'500u);
}

TEST(KeyboardHook, KeyDisplayNames) {
  // These are edge codes: 0x7C is just past F12, 0x61 and 0x40 lie just outside the letter range,
  // and 0x1FF is beyond one byte. All of them fall through to hexadecimal.
  const std::pair<unsigned, const char*> cases[] = {
      {0x41, "A"},         {0x5A, "Z"},         {0x30, "0"},      {0x39, "9"},        {0x08, "BACKSPACE"},
      {0x09, "TAB"},       {0x0D, "ENTER"},     {0x1B, "ESC"},    {0x20, "SPACE"},    {0x21, "PAGEUP"},
      {0x22, "PAGEDOWN"},  {0x23, "END"},       {0x24, "HOME"},   {0x25, "LEFT"},     {0x26, "UP"},
      {0x27, "RIGHT"},     {0x28, "DOWN"},      {0x2D, "INSERT"}, {0x2E, "DELETE"},   {0x70, "F1"},
      {0x7B, "F12"},       {0x7C, "0x7C"},      {0x6A, "0x6A"},   {0xA2, "0xA2"},     {0x0, "0x0"},
      {0x61, "0x61"},      {0x40, "0x40"},      {0x5B, "0x5B"},   {0x1FF, "0x1FF"},
  };
  for (auto [vk, name] : cases) EXPECT_EQ(key_display_name(vk), name) << vk;
}

// The mapping goes by physical key. Lowercase letters and letters with diacritics give the plain
// letter, the shifted `!` gives the digit 1, both Tab keysyms give Tab, and `=` and `+` share one
// code. Keysyms with no key here give 0.
TEST(KeysymMap, GivesThePhysicalKeysCode) {
  const std::pair<unsigned, unsigned> cases[] = {
      {'a', 'A'},      {'Q', 'Q'},      {'7', '7'},      {0x21 /*exclam*/, '1'}, {0xffeb /*Super_L*/, kVkLWin},
      {0xffec, kVkRWin},                {0xff67 /*Menu*/, kVkApps},              {0xff09 /*Tab*/, kVkTab},
      {0xfe20 /*ISO_Left_Tab*/, kVkTab}, {0xffc1 /*F4*/, kVkF4},                  {0xffc2 /*F5*/, 0x74},
      {0xffd5 /*F24*/, 0x87},           {0xffab /*KP_Add*/, 0x6B},               {0xffad /*KP_Subtract*/, 0x6D},
      {0xffaa /*KP_Multiply*/, 0x6A},   {0xffb3 /*KP_3*/, 0x63},                 {0x3d /*equal*/, 0xBB},
      {0x2b /*plus*/, 0xBB},            {0x2d /*minus*/, 0xBD},                  {0xffe1 /*Shift_L*/, kVkLShift},
      {0xffe4 /*Control_R*/, kVkRControl}, {0xffe9 /*Alt_L*/, kVkLMenu},         {0xffea /*Alt_R*/, kVkRMenu},
      {0xfe03 /*ISO_Level3_Shift*/, kVkRMenu}, {0x1b1 /*aogonek*/, 'A'},         {0xff0d /*Return*/, 0x0D},
      {0xffff /*Delete*/, 0x2E},        {0x1008ff12 /*XF86AudioMute*/, 0},       {0x20ac /*EuroSign*/, 0},
  };
  for (auto [keysym, vk] : cases) EXPECT_EQ(keysym_to_vk(keysym), vk) << std::hex << keysym;
}

// Builds a framework::KeyEvent from a keysym, press or release, and the Ctrl, Alt, AltGr and Shift
// flags, in that order.
framework::KeyEvent x_key(unsigned keysym, bool press, bool ctrl = false, bool alt = false, bool altgr = false,
                          bool shift = false) {
  framework::KeyEvent e;
  e.press = press;
  e.keysym = keysym;
  e.ctrl = ctrl;
  e.alt = alt;
  e.altgr = altgr;
  e.shift = shift;
  return e;
}

TEST(KeysymMap, TranslatesAltIntoSystemKeyMessages) {
  XKeyTranslator t;
  // Without Ctrl, Alt turns every message into a system message, Alt's own press included.
  EXPECT_EQ(t.translate(x_key(0xffe9, true)).message, kWmSysKeyDown);  // Alt itself
  auto tab = t.translate(x_key(0xff09, true, false, true));
  EXPECT_EQ(tab.message, kWmSysKeyDown);
  EXPECT_EQ(tab.vk, kVkTab);
  // Left Alt does not set right_alt_held.
  EXPECT_FALSE(tab.right_alt_held);
  EXPECT_EQ(t.translate(x_key(0xff09, false, false, true)).message, kWmSysKeyUp);
  EXPECT_EQ(t.translate(x_key(0xffe9, false, false, true)).message, kWmSysKeyUp);
  EXPECT_EQ(t.translate(x_key('a', true)).message, kWmKeyDown);
  EXPECT_EQ(t.translate(x_key('a', false)).message, kWmKeyUp);
  // With Ctrl held, Alt makes ordinary key messages.
  auto ctrl_alt = t.translate(x_key(0xff09, true, true, true));
  // Because of Ctrl this is a plain key-down, so the guard's Ctrl rule judges it instead of the
  // Alt+Tab group.
  EXPECT_EQ(ctrl_alt.message, kWmKeyDown);
  EXPECT_TRUE(ctrl_alt.ctrl_held);
  auto shifted = t.translate(x_key('Q', true, true, false, false, true));
  // shift_held carries through so that the guard can recognise Ctrl+Shift+Q.
  EXPECT_TRUE(shifted.shift_held);
  EXPECT_EQ(shifted.vk, 'Q');
}

TEST(KeysymMap, TracksTheRightAltKey) {
  XKeyTranslator t;
  // The translator remembers a right Alt press, so events after it report right_alt_held until the
  // release.
  EXPECT_FALSE(t.translate(x_key(0xffea, true)).right_alt_held);  // its own press: not yet held
  EXPECT_TRUE(t.translate(x_key('a', true, true, true)).right_alt_held);
  EXPECT_TRUE(t.translate(x_key(0xffea, false, true, true)).right_alt_held);
  // After the release, the Alt flag on this event is taken as left Alt.
  EXPECT_FALSE(t.translate(x_key('a', true, true, true)).right_alt_held);  // left Alt now
  // AltGr as a level-three shift.
  EXPECT_TRUE(t.translate(x_key('a', true, true, false, true)).right_alt_held);
  // A right Alt released while another program had the keyboard is forgotten.
  t.translate(x_key(0xffea, true));
  // This event carries no Alt flag, so the remembered right Alt press no longer counts.
  EXPECT_FALSE(t.translate(x_key('a', true, true)).right_alt_held);
}

// FakeApp's main window keeps the key filter and the grab-lost callback. The filter reads the
// global `exam_mode_enabled` at each call, so the test can switch modes between keys.
TEST(KeyboardHookLinux, FiltersTheMainWindowsKeysByExamMode) {
  host::FakeApp app;
  RecordingLogs logs;
  ASSERT_TRUE(start_keyboard_hook_thread(app, logs));
  auto& filter = app.main_window.key_filter;
  ASSERT_TRUE(filter);
  // Super is swallowed whatever the mode. It logs because the filter's clock is the real time.
  EXPECT_TRUE(filter(x_key(0xffeb, true)));  // Super
  EXPECT_EQ(logs.sys, std::vector<std::string>{"Wcisnieto znak Windows - egzamin nadal trwa"});
  exam_mode_enabled = false;
  EXPECT_FALSE(filter(x_key('a', true, true)));
  exam_mode_enabled = true;
  EXPECT_TRUE(filter(x_key('a', true, true)));
  // Lowercase c maps to C, which is allowed.
  EXPECT_FALSE(filter(x_key('c', true, true)));
  // Ctrl+Shift+Q, the exit combination, passes even in examination mode.
  EXPECT_FALSE(filter(x_key('Q', true, true, false, false, true)));
  // The global is set back to false so that other tests start outside examination mode.
  exam_mode_enabled = false;
  EXPECT_EQ(logs.user.back(), "Uzyto skrotu klawiszowego Ctrl+A");

  // Each loss of the window's hold on the keyboard that the window reports is one system-log line.
  ASSERT_TRUE(app.main_window.grab_lost);
  // The count is taken first, so the check is for exactly one more line.
  const auto sys_lines = logs.sys.size();
  app.main_window.grab_lost();
  ASSERT_EQ(logs.sys.size(), sys_lines + 1);
  EXPECT_EQ(logs.sys.back(), "[SECURITY] Utracono blokade klawiatury - egzamin nadal trwa");

  app.has_window = false;
  // With no main window, the call returns false and installs no filter.
  EXPECT_FALSE(start_keyboard_hook_thread(app, logs));
}

}  // namespace
}  // namespace kestrio::guards
