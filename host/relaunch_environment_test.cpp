/*
 * Tests the environment rules on literal blocks built with the `s` suffix, so that their embedded
 * NULs survive. It covers which names are kept with and without automation, which language values
 * pass, each adoption case, which DISPLAY texts are local, and window_environment's order,
 * overrides and errors.
 */
#include "host/relaunch_environment.h"

#include <gtest/gtest.h>

namespace kestrio::host {
namespace {

TEST(RelaunchEnvironment, TakesOnlyTheDisplayTheSessionBusAndTheXdgFoldersOfTheParent) {
  using namespace std::string_literals;
  // Beside the kept names, the block holds entries that must vanish: LD_PRELOAD, GTK_MODULES,
  // HOME, PATH, KESTRIO_ELEVATED_HOME, an empty name, an entry without '=', and EMPTY.
  const std::string block =
      "DISPLAY=:7\0XAUTHORITY=/home/u/.Xauthority\0LD_PRELOAD=/tmp/x.so\0XDG_DATA_HOME=/home/u/.local/share\0"
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus\0=odd\0NOEQUALS\0KESTRIO_AUTOMATION=1\0"
      "KESTRIO_ELEVATED_INSPECTOR_SERVER=127.0.0.1:4000\0WEBKIT_INSPECTOR_SERVER=127.0.0.1:3999\0HOME=/home/u\0"
      "GTK_MODULES=/tmp/m.so\0PATH=/tmp/bin\0KESTRIO_ELEVATED_HOME=/tmp/t/root\0EMPTY="s;
  // Without automation the switches and both inspector names are gone, and the order follows the
  // block.
  EXPECT_EQ(session_variables_from(block, false),
            (Variables{{"DISPLAY", ":7"},
                       {"XAUTHORITY", "/home/u/.Xauthority"},
                       {"XDG_DATA_HOME", "/home/u/.local/share"},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}));
  // The automation build also takes its switches; the inspector address is the one meant for the
  // window process.
  EXPECT_EQ(session_variables_from(block, true),
            (Variables{{"DISPLAY", ":7"},
                       {"XAUTHORITY", "/home/u/.Xauthority"},
                       {"XDG_DATA_HOME", "/home/u/.local/share"},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                       {"KESTRIO_AUTOMATION", "1"},
                       {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:4000"}}));
  // An empty block yields an empty list rather than a failure.
  EXPECT_TRUE(session_variables_from("", true).empty());
}

TEST(RelaunchEnvironment, TakesTheSessionsLanguageWhereItNamesALocale) {
  using namespace std::string_literals;
  // Of these, only LANG, the first LANGUAGE, LC_TIME, LC_NUMERIC and LC_MONETARY reach the result.
  // The path, "..", embedded newline, empty, long, LC_FOO, LOCPATH and "pl::en" values are all
  // absent.
  const std::string block =
      "DISPLAY=:7\0LANG=pl_PL.UTF-8\0LANGUAGE=pl_PL:pl:en\0LC_TIME=pl_PL.utf8@euro\0LC_NUMERIC=C\0"
      "LC_MESSAGES=/tmp/x/locale\0LC_PAPER=../pl_PL\0LC_NAME=pl_PL.UTF-8\n[SECURITY] x\0LC_ALL=\0"
      "LC_ADDRESS=pl_PL.UTF-8"s + std::string(60, 'x') + "\0LC_FOO=pl_PL.UTF-8\0LOCPATH=/tmp/x\0"
      "LANGUAGE=pl::en\0LC_MONETARY=POSIX\0"s;
  EXPECT_EQ(session_variables_from(block, false),
            (Variables{{"DISPLAY", ":7"},
                       {"LANG", "pl_PL.UTF-8"},
                       {"LANGUAGE", "pl_PL:pl:en"},
                       {"LC_TIME", "pl_PL.utf8@euro"},
                       {"LC_NUMERIC", "C"},
                       {"LC_MONETARY", "POSIX"}}));
  // Automation changes nothing for language: the slash still drops LANG, while C.UTF-8 passes.
  EXPECT_EQ(session_variables_from("LANG=pl_PL/UTF-8\0LC_ALL=C.UTF-8\0"s, true), (Variables{{"LC_ALL", "C.UTF-8"}}));
}

TEST(RelaunchEnvironment, OnlyARootCopyStartedForItsParentsUserAdopts) {
  struct Case {
    std::uint32_t euid;
    std::optional<std::string_view> pkexec_uid;
    std::optional<std::uint32_t> parent_uid;
    bool adopts;
  };
  // Adoption needs all three: effective uid 0, a PKEXEC_UID of plain decimal digits, and a parent
  // whose real uid equals it.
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

TEST(RelaunchEnvironment, OnlyADisplayOfThisComputersOwnSocketIsLocal) {
  // Only ":N" and ":N.S" with decimal digits pass; host names, TCP and "unix:" forms, socket
  // paths, spaces, signs and brackets fail.
  const std::pair<std::string_view, bool> cases[] = {
      {":0", true},          {":12", true},           {":1.0", true},         {":10.3", true},
      {"", false},           {":", false},            {":a", false},          {":1.", false},
      {":.1", false},        {":1.0.0", false},       {":1x", false},         {"localhost:5", false},
      {"127.0.0.1:0", false}, {"unix:0", false},      {"host/unix:0", false}, {"/tmp/.X11-unix/X0", false},
      {" :0", false},        {":0 ", false},          {":-1", false},         {"[::1]:0", false},
  };
  for (auto [display, local] : cases) EXPECT_EQ(is_local_display(display), local) << "'" << display << "'";
}

TEST(RelaunchEnvironment, TheWindowProcessGetsTheUsersOwnVariablesAndALocalDisplayOnly) {
  const platform::SessionUser anna{1000, 1000, "anna", "/home/anna"};
  // The session's HOME of "/root" loses to the user's home, and the four fixed variables lead the
  // result.
  auto env = window_environment({{"DISPLAY", ":3"}, {"XAUTHORITY", "/home/anna/.Xauthority"}, {"HOME", "/root"}}, anna,
                                "/usr/bin:/bin");
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(*env, (Variables{{"HOME", "/home/anna"},
                             {"USER", "anna"},
                             {"LOGNAME", "anna"},
                             {"PATH", "/usr/bin:/bin"},
                             {"DISPLAY", ":3"},
                             {"XAUTHORITY", "/home/anna/.Xauthority"}}));

  // The language of the parent's session goes with it, a malformed value does not.
  using namespace std::string_literals;
  // LC_ALL with a slash is dropped before window_environment sees it, and LANG stays ahead of
  // DISPLAY because session order is kept.
  auto polish = window_environment(
      session_variables_from("LANG=pl_PL.UTF-8\0DISPLAY=:3\0LC_ALL=pl_PL/x\0LC_TIME=pl_PL.UTF-8\0"s, false), anna, "/bin");
  ASSERT_TRUE(polish) << polish.error();
  EXPECT_EQ(*polish, (Variables{{"HOME", "/home/anna"},
                                {"USER", "anna"},
                                {"LOGNAME", "anna"},
                                {"PATH", "/bin"},
                                {"LANG", "pl_PL.UTF-8"},
                                {"DISPLAY", ":3"},
                                {"LC_TIME", "pl_PL.UTF-8"}}));

  auto remote = window_environment({{"DISPLAY", "localhost:5"}}, anna, "/bin");
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(),
            "Ekran sesji nie jest lokalny (DISPLAY=localhost:5); dozwolony jest tylko ekran tego komputera :N lub :N.S");
  // A session without DISPLAY fails even when XAUTHORITY is present.
  auto none = window_environment({{"XAUTHORITY", "/x"}}, anna, "/bin");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Brak ekranu sesji (zmienna DISPLAY nie jest ustawiona)");
}

}  // namespace
}  // namespace kestrio::host
