#include "host/relaunch_environment.h"

#include <gtest/gtest.h>

namespace kestrio::host {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

TEST(RelaunchEnvironment, TakesOnlyTheDisplayAndTheSessionBusOfTheParent) {
  using namespace std::string_literals;
  const std::string block =
      "DISPLAY=:7\0XAUTHORITY=/home/u/.Xauthority\0LD_PRELOAD=/tmp/x.so\0XDG_DATA_HOME=/home/u/.local/share\0"
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus\0=odd\0NOEQUALS\0KESTRIO_AUTOMATION=1\0"
      "KESTRIO_ELEVATED_INSPECTOR_SERVER=127.0.0.1:4000\0WEBKIT_INSPECTOR_SERVER=127.0.0.1:3999\0HOME=/home/u\0"
      "KESTRIO_ELEVATED_HOME=/tmp/t/root\0EMPTY="s;
  EXPECT_EQ(session_variables_from(block, false),
            (Vars{{"DISPLAY", ":7"},
                  {"XAUTHORITY", "/home/u/.Xauthority"},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}));
  // The automation build also takes its switches; the inspector address and the home are the ones meant
  // for the elevated copy.
  EXPECT_EQ(session_variables_from(block, true),
            (Vars{{"DISPLAY", ":7"},
                  {"XAUTHORITY", "/home/u/.Xauthority"},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                  {"KESTRIO_AUTOMATION", "1"},
                  {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:4000"},
                  {"HOME", "/tmp/t/root"}}));
  EXPECT_TRUE(session_variables_from("", true).empty());
}

TEST(RelaunchEnvironment, OnlyARootCopyStartedForItsParentsUserAdopts) {
  struct Case {
    std::uint32_t euid;
    std::optional<std::string_view> pkexec_uid;
    std::optional<std::uint32_t> parent_uid;
    bool adopts;
  };
  const Case cases[] = {
      {0, "1000", 1000, true},
      {1000, "1000", 1000, false},    // not elevated
      {0, std::nullopt, 1000, false},  // a root start, not through pkexec
      {0, "1000", 0, false},          // the parent is someone else (a root shell after `pkexec bash`)
      {0, "1000", std::nullopt, false},
      {0, "", 1000, false},
      {0, "1000x", 1000, false},
      {0, "-1000", 1000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adopts_parent_environment(c.euid, c.pkexec_uid, c.parent_uid), c.adopts)
        << c.euid << " " << c.pkexec_uid.value_or("(none)") << " " << c.parent_uid.value_or(99999);
  }
}

}  // namespace
}  // namespace kestrio::host
