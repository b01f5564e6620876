/*
 * Turns each kind of change made to the exam window into a fixed system-log line, and hooks that
 * line into the main window's keep-in-place callback, which start_window_guard installs only when
 * a window named `main` exists.
 */
#include "guards/window_guard.h"

namespace kestrio::guards {

std::string window_change_line(framework::WindowChange change) {
  using enum framework::WindowChange;
  const char* what = "";
  switch (change) {
    case hidden: what = "Okno egzaminu zostalo ukryte i przywrocone"; break;
    case iconified: what = "Okno egzaminu zostalo zminimalizowane i przywrocone"; break;
    case left_fullscreen: what = "Okno egzaminu zostalo wyjete z pelnego ekranu i przywrocone"; break;
    case left_above: what = "Okno egzaminu przestalo byc zawsze na wierzchu i zostalo przywrocone"; break;
    case lowered: what = "Okno egzaminu zostalo przesuniete pod inne okno i przywrocone"; break;
    case moved: what = "Okno egzaminu zostalo przesuniete lub zmieniono jego rozmiar i przywrocone"; break;
  }
  return std::string("[SECURITY] ") + what + " - egzamin nadal trwa";
}

bool start_window_guard(framework::App& app, host::Logs& logs) {
  framework::Window* window = app.window("main");
  if (!window) return false;
  // The callback holds logs by reference, so the Logs object must outlive the window's guard; each
  // reported change writes one line.
  window->keep_in_place([&logs](framework::WindowChange change) { logs.write_sys_log(window_change_line(change)); });
  return true;
}

}  // namespace kestrio::guards
