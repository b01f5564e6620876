#pragma once
// The keyboard guard's decision, in terms of the Windows keyboard model: a
// key message, a virtual-key code and the state of Ctrl and right Alt. The
// platform layer translates its own key events into these terms and swallows
// what the decision swallows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/app.h"
#include "host/logs.h"

namespace kestrio::guards {

// Key messages.
inline constexpr unsigned kWmKeyDown = 0x0100;
inline constexpr unsigned kWmKeyUp = 0x0101;
inline constexpr unsigned kWmSysKeyDown = 0x0104;
inline constexpr unsigned kWmSysKeyUp = 0x0105;

// Virtual-key codes the guard looks at.
inline constexpr unsigned kVkTab = 0x09;
inline constexpr unsigned kVkControl = 0x11;
inline constexpr unsigned kVkLWin = 0x5B;
inline constexpr unsigned kVkRWin = 0x5C;
inline constexpr unsigned kVkApps = 0x5D;
inline constexpr unsigned kVkF4 = 0x73;
inline constexpr unsigned kVkLShift = 0xA0;
inline constexpr unsigned kVkRShift = 0xA1;
inline constexpr unsigned kVkLControl = 0xA2;
inline constexpr unsigned kVkRControl = 0xA3;
inline constexpr unsigned kVkLMenu = 0xA4;
inline constexpr unsigned kVkRMenu = 0xA5;

// One key event as the guard judges it.
struct KeyEventInput {
  unsigned message = kWmKeyDown;
  unsigned vk = 0;
  bool ctrl_held = false;       // either Ctrl key down before this event
  bool right_alt_held = false;  // right Alt (AltGr) down before this event
  bool shift_held = false;      // either Shift key down before this event
};

// Milliseconds since 1970-01-01 00:00:00 UTC; 0 for an instant before that.
std::uint64_t unix_millis(std::chrono::system_clock::time_point instant);

// The last time a group of recurring key events was logged; lets the group log
// at most once every 1.5 s.
struct LogThrottle {
  std::uint64_t last_logged_ms = 0;
  // Whether the group may log at `now_ms`; when it may, `now_ms` becomes the last-logged time.
  bool may_log(std::uint64_t now_ms);
};

// The five throttled groups. Touched only on the thread that delivers key events.
struct KeyboardThrottles {
  LogThrottle windows_keys, menu_key, ctrl_tab, alt_tab, alt_f4;
};

// The key's name in the log lines: letters and digits as themselves, a few
// named keys, otherwise "0x" and the code in upper-case hexadecimal.
std::string key_display_name(unsigned vk);

// Decides one key event: true swallows it, false passes it on. Writes the log
// lines of a swallowed key; `now_ms` is asked only when a throttled group needs it.
bool keyboard_hook_proc(const KeyEventInput& key, bool exam_mode, KeyboardThrottles& throttles,
                        host::Logs& logs, const std::function<std::uint64_t()>& now_ms);

// The system-log line of each loss of the window's hold on the keyboard.
inline constexpr const char* kKeyboardLostLine = "[SECURITY] Utracono blokade klawiatury - egzamin nadal trwa";

// Starts filtering the keyboard for the rest of the process: every key the
// window `main` receives is decided by `keyboard_hook_proc` against
// `exam_mode_enabled`, and the window holds the keyboard of the whole desktop,
// taken back after each loss, which logs `kKeyboardLostLine`.
// Returns at once; false when there is no window to hold the keyboard (the
// keys then go unfiltered, and nothing is reported).
bool start_keyboard_hook_thread(framework::App& app, host::Logs& logs);

}  // namespace kestrio::guards
