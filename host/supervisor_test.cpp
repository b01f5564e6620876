#include "host/supervisor.h"

#include <gtest/gtest.h>

namespace kestrio::host {
namespace {

TEST(Supervisor, OnlyRootServingAnotherUserSupervises) {
  EXPECT_TRUE(runs_as_supervisor(0, 1000));
  EXPECT_FALSE(runs_as_supervisor(0, 0));        // root for root: one process
  EXPECT_FALSE(runs_as_supervisor(1000, 1000));  // a start without rights
  EXPECT_FALSE(runs_as_supervisor(1000, 0));
}

TEST(Supervisor, TheEndOfTheWindowProcessAndTheSupervisorsCode) {
  struct Case {
    WindowEnd end;
    bool closed;
    int code;
  };
  const Case cases[] = {
      {{false, 0}, true, 0},     // the program's own close
      {{false, 0}, false, 1},    // an exit 0 that the program did not announce
      {{false, 101}, false, 101},
      {{false, 3}, true, 3},
      {{true, 9}, false, 137},
      {{true, 11}, true, 139},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supervisor_exit_code(c.end, c.closed), c.code) << c.end.signalled << " " << c.end.number << " " << c.closed;
  }
  EXPECT_EQ(unexpected_end_line({true, 9}),
            "[SECURITY] Proces okna programu zakończył się bez zamknięcia przez program: sygnał 9");
  EXPECT_EQ(unexpected_end_line({false, 101}),
            "[SECURITY] Proces okna programu zakończył się bez zamknięcia przez program: kod wyjścia 101");
}

}  // namespace
}  // namespace kestrio::host
