/*
 * Checks that starting the guard stores a callback on the fake main window, that each of the six
 * changes fed to it writes exactly its own line to the system log and nothing to the user log, and
 * that a missing window makes the start fail.
 */
#include "guards/window_guard.h"

#include <gtest/gtest.h>

#include "host/fakes.h"

namespace kestrio::guards {
namespace {

TEST(WindowGuard, EachUndoneChangeIsOneSystemLogLineSayingWhatHappened) {
  host::FakeApp app;
  host::RecordingLogs logs;
  ASSERT_TRUE(start_window_guard(app, logs));
  auto& changed = app.main_window.place_changed;
  ASSERT_TRUE(changed);
  using enum framework::WindowChange;
  const std::pair<framework::WindowChange, const char*> cases[] = {
      {hidden, "[SECURITY] Okno egzaminu zostalo ukryte i przywrocone - egzamin nadal trwa"},
      {iconified, "[SECURITY] Okno egzaminu zostalo zminimalizowane i przywrocone - egzamin nadal trwa"},
      {left_fullscreen, "[SECURITY] Okno egzaminu zostalo wyjete z pelnego ekranu i przywrocone - egzamin nadal trwa"},
      {left_above,
       "[SECURITY] Okno egzaminu przestalo byc zawsze na wierzchu i zostalo przywrocone - egzamin nadal trwa"},
      {lowered, "[SECURITY] Okno egzaminu zostalo przesuniete pod inne okno i przywrocone - egzamin nadal trwa"},
      {moved,
       "[SECURITY] Okno egzaminu zostalo przesuniete lub zmieniono jego rozmiar i przywrocone - egzamin nadal trwa"},
  };
  for (const auto& [change, line] : cases) {
    changed(change);
    EXPECT_EQ(logs.sys.back(), line);
  }
  // The count proves one line per change, with no extra lines.
  EXPECT_EQ(logs.sys.size(), std::size(cases));
  EXPECT_TRUE(logs.user.empty());

  app.has_window = false;
  EXPECT_FALSE(start_window_guard(app, logs));
}

}  // namespace
}  // namespace kestrio::guards
