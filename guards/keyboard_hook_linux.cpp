// On Linux the window's keyboard grab takes the place of a system-wide hook:
// GTK delivers every key to the window on the main thread, before the web
// view, so no thread of its own is needed.
#include <memory>

#include "guards/exam_mode.h"
#include "guards/keyboard_hook.h"
#include "guards/keysym_map.h"

namespace kestrio::guards {

bool start_keyboard_hook_thread(framework::App& app, host::Logs& logs) {
  framework::Window* window = app.window("main");
  if (!window) return false;
  struct State {
    XKeyTranslator translator;
    KeyboardThrottles throttles;
  };
  auto state = std::make_shared<State>();
  const std::function<std::uint64_t()> now = [] { return unix_millis(std::chrono::system_clock::now()); };
  window->set_key_filter(
      [state, &logs, now](const framework::KeyEvent& event) {
        KeyEventInput key = state->translator.translate(event);
        return keyboard_hook_proc(key, exam_mode_enabled.load(std::memory_order_relaxed), state->throttles, logs,
                                  now);
      },
      [&logs] { logs.write_sys_log(kKeyboardLostLine); });
  return true;
}

}  // namespace kestrio::guards
