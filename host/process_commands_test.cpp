/*
 * Checks the process commands against fakes. save_and_exit writes its one system-log line whether
 * or not a main window exists, requests a close only when one does, and never exits. really_close
 * records exit code 0, and is_running_as_admin passes on both an elevation value and its error
 * text.
 */
#include "host/process_commands.h"

#include <gtest/gtest.h>

#include "host/fakes.h"

namespace kestrio::host {
namespace {

TEST(ProcessCommands, SaveAndExitLogsAndAsksTheWindowToClose) {
  for (bool has_window : {true, false}) {
    FakeServices fakes;
    FakeApp app;
    app.has_window = has_window;
    save_and_exit(app, fakes.logs);
    ASSERT_EQ(fakes.logs.sys.size(), 1u);
    EXPECT_EQ(fakes.logs.sys[0], "Powrót z obcego okna - egzamin trwa nadal, system automatycznie zamknął okno.");
    EXPECT_EQ(app.main_window.close_requests, has_window ? 1 : 0);
    EXPECT_TRUE(app.exit_codes.empty());
  }
}

TEST(ProcessCommands, ReallyCloseExitsWithZeroAndAdminFollowsElevation) {
  FakeServices fakes;
  FakeApp app;
  really_close(app);
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});

  fakes.env.elevated = false;
  EXPECT_EQ(is_running_as_admin(fakes.env), false);
  fakes.env.elevated = fail("Nie udało się odczytać poziomu uprawnień");
  EXPECT_EQ(is_running_as_admin(fakes.env).error(), "Nie udało się odczytać poziomu uprawnień");
}

}  // namespace
}  // namespace kestrio::host
