#include "guards/keyboard_hook.h"

#include <array>
#include <cstdio>

namespace kestrio::guards {

namespace {

constexpr std::uint64_t kThrottleMs = 1500;

// Ctrl shortcuts that keep working in examination mode. The left and right
// Ctrl codes count as the Ctrl key, so that holding Ctrl (its auto-repeat, or
// the second Ctrl key) is not taken for a blocked shortcut. Ctrl+0 is the
// editor's zoom reset, beside its zoom in and out.
constexpr std::array<unsigned, 17> kAllowedWithCtrl = {
    kVkControl, kVkLControl, kVkRControl,
    0x42 /*B*/, 0x43 /*C*/, 0x49 /*I*/, 0x53 /*S*/, 0x55 /*U*/, 0x56 /*V*/, 0x58 /*X*/, 0x59 /*Y*/, 0x5A /*Z*/,
    0x6B /*numeric keypad +*/, 0x6D /*numeric keypad -*/, 0xBB /*= and +*/, 0xBD /*-*/, 0x30 /*0*/};

// The committee's secret-exit combination (Ctrl+Shift+Q) must reach the page.
constexpr unsigned kVkQ = 0x51;

bool allowed_with_ctrl(const KeyEventInput& key) {
  for (unsigned vk : kAllowedWithCtrl) {
    if (vk == key.vk) return true;
  }
  return key.vk == kVkQ && key.shift_held;
}

bool is_down_or_up(unsigned message) { return message == kWmKeyDown || message == kWmKeyUp; }
bool is_sys(unsigned message) { return message == kWmSysKeyDown || message == kWmSysKeyUp; }

// Writes a throttled group's lines; the user line only where the group has one.
void log_group(LogThrottle& group, host::Logs& logs, const std::function<std::uint64_t()>& now_ms,
               const char* sys_line, const char* user_line) {
  if (!group.may_log(now_ms())) return;
  logs.write_sys_log(sys_line);
  if (user_line) (void)logs.write_user_log(user_line);
}

}  // namespace

std::uint64_t unix_millis(std::chrono::system_clock::time_point instant) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool LogThrottle::may_log(std::uint64_t now_ms) {
  std::uint64_t elapsed = now_ms > last_logged_ms ? now_ms - last_logged_ms : 0;
  if (elapsed < kThrottleMs) return false;
  last_logged_ms = now_ms;
  return true;
}

std::string key_display_name(unsigned vk) {
  if ((vk >= 0x41 && vk <= 0x5A) || (vk >= 0x30 && vk <= 0x39)) return std::string(1, static_cast<char>(vk));
  switch (vk) {
    case 0x08: return "BACKSPACE";
    case 0x09: return "TAB";
    case 0x0D: return "ENTER";
    case 0x1B: return "ESC";
    case 0x20: return "SPACE";
    case 0x21: return "PAGEUP";
    case 0x22: return "PAGEDOWN";
    case 0x23: return "END";
    case 0x24: return "HOME";
    case 0x25: return "LEFT";
    case 0x26: return "UP";
    case 0x27: return "RIGHT";
    case 0x28: return "DOWN";
    case 0x2D: return "INSERT";
    case 0x2E: return "DELETE";
    default: break;
  }
  if (vk >= 0x70 && vk <= 0x7B) return "F" + std::to_string(vk - 0x70 + 1);
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", vk);
  return text;
}

bool keyboard_hook_proc(const KeyEventInput& key, bool exam_mode, KeyboardThrottles& throttles,
                        host::Logs& logs, const std::function<std::uint64_t()>& now_ms) {
  if (key.vk == kVkLWin || key.vk == kVkRWin) {
    log_group(throttles.windows_keys, logs, now_ms, "Wcisnieto znak Windows - egzamin nadal trwa",
              "Wcisnieto znak Windows");
    return true;
  }
  if (exam_mode && is_down_or_up(key.message) && key.vk == kVkApps) {
    log_group(throttles.menu_key, logs, now_ms, "Wcisnieto klawisz Menu/Apps - egzamin nadal trwa",
              "Wcisnieto klawisz funkcyjny (Menu/Apps)");
    return true;
  }
  if (is_down_or_up(key.message) && key.vk == kVkTab && key.ctrl_held) {
    log_group(throttles.ctrl_tab, logs, now_ms, "Wcisnieto Ctrl+Tab - egzamin nadal trwa", nullptr);
    return true;
  }
  if (is_sys(key.message)) {
    if (key.vk == kVkTab) {
      log_group(throttles.alt_tab, logs, now_ms, "Wcisnieto Alt+Tab - egzamin nadal trwa", "Wcisnieto Alt+Tab");
      return true;
    }
    if (key.vk == kVkF4) {
      log_group(throttles.alt_f4, logs, now_ms, "Wcisnieto Alt+F4 - egzamin nadal trwa", nullptr);
      return true;
    }
  }
  if (exam_mode && (key.message == kWmKeyDown || key.message == kWmSysKeyDown) && key.ctrl_held &&
      !key.right_alt_held) {
    if (allowed_with_ctrl(key)) return false;
    const std::string name = key_display_name(key.vk);
    logs.write_sys_log("Wcisnieto skrot klawiszowy Ctrl+" + name + " - zablokowany");
    (void)logs.write_user_log("Uzyto skrotu klawiszowego Ctrl+" + name);
    return true;
  }
  return false;
}

}  // namespace kestrio::guards
