/*
 * Tests how a session user's environment is built and how programs run as that user through
 * programs_as. session_environment gets a fixed map through lookup, so its cases do not depend on
 * the real environment. The run tests read this process's own environment through process_env,
 * setting marker variables before the call and unsetting them after. The test that starts a
 * program as another user is skipped unless the effective uid is 0. Each run is checked by its
 * exit code, its captured output and its error text, and the time limit also by the /proc state of
 * the killed child.
 */
#include "platform/session_programs.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace kestrio::platform {
namespace {

using namespace std::chrono_literals;

// The map is moved into the closure, so the lookup stays valid after this returns; a name not in
// the map reads as unset.
EnvLookup lookup(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

const SessionUser kAnna{1000, 1000, "anna", "/home/anna"};

TEST(SessionEnvironment, TheUsersOwnAndTheSessionsVariablesOnly) {
  // The lookup offers root's HOME and USER, PKEXEC_UID, LD_PRELOAD and XAUTHORITY, and the
  // expected list keeps none of them. HOME, USER and LOGNAME come from kAnna, and PATH, the bus,
  // the runtime folder, the display and XDG_DATA_HOME pass through in a fixed order.
  auto env = session_environment(kAnna, lookup({{"HOME", "/root"},
                                                {"USER", "root"},
                                                {"PATH", "/usr/sbin:/usr/bin"},
                                                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                                {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                {"DISPLAY", ":0"},
                                                {"XDG_DATA_HOME", "/home/anna/data"},
                                                {"PKEXEC_UID", "1000"},
                                                {"LD_PRELOAD", "/tmp/x.so"},
                                                {"XAUTHORITY", "/root/.Xauthority"}}));
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/anna", "USER=anna", "LOGNAME=anna", "PATH=/usr/sbin:/usr/bin",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                           "XDG_RUNTIME_DIR=/run/user/1000", "DISPLAY=:0",
                                           "XDG_DATA_HOME=/home/anna/data"}));
  // Nothing given: the user's own three and a plain search path.
  EXPECT_EQ(session_environment(kAnna, lookup({})),
            (std::vector<std::string>{"HOME=/home/anna", "USER=anna", "LOGNAME=anna", "PATH=/usr/local/bin:/usr/bin:/bin"}));
}

// Reads the environment at each call, so a setenv made just before run is seen.
EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// On a failed lookup the test is marked failed, and a default SessionUser still lets the caller go
// on.
SessionUser me() {
  auto user = lookup_session_user(static_cast<std::uint32_t>(geteuid()));
  EXPECT_TRUE(user.has_value());
  return user.value_or(SessionUser{});
}

TEST(SessionPrograms, AnotherUserRunsWithTheirIdsAndEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
  passwd* pw = getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  SessionUser nobody{static_cast<std::uint32_t>(pw->pw_uid), static_cast<std::uint32_t>(pw->pw_gid), pw->pw_name,
                     pw->pw_dir};
  // Set only in this process; the last field of the echoed line must come out empty.
  setenv("KESTRIO_TEST_ROOT_ONLY", "secret", 1);
  auto programs = programs_as(nobody, 0, lookup({{"DISPLAY", ":7"}, {"PATH", "/usr/bin:/bin"}}));
  SessionRun run;
  run.extra_env = {"KESTRIO_EXTRA=given"};
  // Prints, one per line, the uid, the gid, the groups, the working folder and the five variables
  // joined by |, read back in that order below.
  auto result = programs->run(
      "sh", {"-c", "id -u; id -g; id -G; pwd; echo \"$HOME|$USER|$DISPLAY|$KESTRIO_EXTRA|$KESTRIO_TEST_ROOT_ONLY\""},
      run);
  // Unset before the assertions, which return early on failure and would otherwise leave it set.
  unsetenv("KESTRIO_TEST_ROOT_ONLY");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->exit_code, 0) << result->err;
  std::istringstream lines(result->out);
  std::string uid, gid, groups, cwd, env;
  std::getline(lines, uid), std::getline(lines, gid), std::getline(lines, groups), std::getline(lines, cwd),
      std::getline(lines, env);
  EXPECT_EQ(uid, std::to_string(pw->pw_uid));
  EXPECT_EQ(gid, std::to_string(pw->pw_gid));
  // Exactly the user's groups: none of root's stays.
  int count = 64;
  // Room for 64 groups: getgrouplist returns -1 when the user has more, failing the assertion. On
  // success it sets count to the number written.
  std::vector<gid_t> list(64);
  ASSERT_GE(getgrouplist(pw->pw_name, pw->pw_gid, list.data(), &count), 0);
  std::set<std::string> expected, seen;
  for (int i = 0; i < count; ++i) expected.insert(std::to_string(list[static_cast<size_t>(i)]));
  std::istringstream words(groups);
  // Compared as sets, so the order and repeats in id -G's output do not matter.
  for (std::string g; words >> g;) seen.insert(g);
  EXPECT_EQ(seen, expected) << groups;
  // The program starts in / whatever folder this process is in.
  EXPECT_EQ(cwd, "/");
  EXPECT_EQ(env, nobody.home.string() + "|nobody|:7|given|");
}

TEST(SessionPrograms, TheProcessesOwnUserRunsAsToday) {
  setenv("KESTRIO_TEST_MARK", "kept", 1);
  auto programs = programs_as(me(), static_cast<std::uint32_t>(geteuid()), process_env());
  // cat contributes nothing to out, so the program's input is empty. stderr and exit code 3 come
  // back apart from stdout.
  auto result = programs->run("sh", {"-c", "id -u; echo \"$KESTRIO_TEST_MARK\"; cat; echo err >&2; exit 3"}, {});
  unsetenv("KESTRIO_TEST_MARK");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->out, std::to_string(geteuid()) + "\nkept\n");  // `cat` read an empty input
  EXPECT_EQ(result->err, "err\n");
  EXPECT_EQ(result->exit_code, 3);
}

// The letter is taken after the last ')' because the command name in parentheses may hold one
// itself. For "1234 (sleep) S 1 ..." the ')' is at index 11 and the letter 'S' is at 13. A missing
// file gives empty text and so 'X'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 'X' : text[close + 2];
}

TEST(SessionPrograms, TimeLimitKillsTheProgramAndWhatItStarted) {
  auto programs = programs_as(me(), static_cast<std::uint32_t>(geteuid()), process_env());
  char pattern[] = "/tmp/kestrio-limit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string pid_file = std::string(pattern) + "/pid";
  SessionRun run;
  run.time_limit = 300ms;
  auto start = std::chrono::steady_clock::now();
  // The shell backgrounds sleep, writes its pid to the file and waits; the run ends early only if
  // the limit kills it.
  auto result = programs->run("sh", {"-c", "sleep 30 & echo $! > " + pid_file + "; wait"}, run);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "sh did not finish within 300 ms");
  // Far below sleep's 30 s, so the limit ended the run.
  EXPECT_LT(took, 1s);
  pid_t sleeper = 0;
  std::ifstream(pid_file) >> sleeper;
  ASSERT_GT(sleeper, 0);
  // Killed with its group: gone, or a zombie waiting for its new parent.
  for (int i = 0; i < 100 && process_state(sleeper) != 'X' && process_state(sleeper) != 'Z'; ++i)
    std::this_thread::sleep_for(10ms);
  // Polled up to 100 times at 10 ms.
  EXPECT_TRUE(process_state(sleeper) == 'X' || process_state(sleeper) == 'Z');
  std::filesystem::remove_all(pattern);
}

TEST(SessionPrograms, FailuresToStart) {
  auto programs = programs_as(me(), static_cast<std::uint32_t>(geteuid()), process_env());
  auto missing = programs->run("kestrio-no-such-program", {}, {});
  ASSERT_FALSE(missing.has_value());
  // A start failure gives the OS error text with its number.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // programs_as also accepts a failed user lookup, and run returns that error text unchanged.
  auto unknown = programs_as(fail("no user with uid 4242"), 0, process_env());
  auto result = unknown->run("true", {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no user with uid 4242");
}

}  // namespace
}  // namespace kestrio::platform
