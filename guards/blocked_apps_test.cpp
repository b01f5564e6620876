/*
 * Tests the forbidden-application monitor piece by piece: the exact PowerShell query and its error
 * texts, the streaming JSON reader over accepted and rejected shapes, key normalization,
 * snapshot-then-rule matching, rereading of the configuration, the desktop-based snapshot list
 * with its per-pid caches and filters, and the monitor loop. Fakes stand in for programs, desktop,
 * process table, logs and app. MonitorRun swaps sleeping for a callback that moves the scenario
 * along, so the loop's timing is checked as a list of requested waits. The last test runs the real
 * program runner against a shell script placed first on PATH.
 */
#include "guards/blocked_apps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/fakes.h"
#include "platform/program_runner.h"

namespace kestrio::guards {
namespace {

namespace fs = std::filesystem;
using host::BlockedAppRule;
using Snap = ProcessWindowSnapshot;

// Fields in ProcessWindowSnapshot order: process name, title, path; omitted ones stay empty.
Snap snap(std::optional<std::string> name, std::optional<std::string> title = std::nullopt,
          std::optional<std::string> path = std::nullopt) {
  return Snap{std::move(name), std::move(title), std::move(path)};
}

TEST(BlockedApps, ScriptIsTheExactPowerShellQuery) {
  EXPECT_EQ(kProcessWindowsScript.size(), 302u);
  EXPECT_TRUE(kProcessWindowsScript.starts_with("\n          $items = Get-Process"));
  EXPECT_TRUE(kProcessWindowsScript.ends_with("ConvertTo-Json -Compress\n        "));
  // The script text carries Unix line ends only.
  EXPECT_EQ(kProcessWindowsScript.find('\r'), std::string_view::npos);

  platform::FakePrograms programs;
  // An empty answer with exit 0 must succeed, so only the shape of the call is tested here.
  programs.answers["powershell"] = platform::ProgramOutput{0, "", ""};
  ASSERT_TRUE(powershell_window_snapshots(programs));
  ASSERT_EQ(programs.calls.size(), 1u);
  EXPECT_EQ(programs.calls[0].program, "powershell");
  // The script is passed whole, as one argument after -Command.
  EXPECT_EQ(programs.calls[0].args, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass",
                                                              "-Command", std::string(kProcessWindowsScript)}));
}

TEST(BlockedApps, ReadsEveryJsonFormOfTheProcessList) {
  struct Case {
    const char* json;
    std::vector<Snap> expected;
  };
  // A lone object gives one snapshot, and arrays of three values fill fields by position. Arrays
  // of the wrong length, non-text fields, repeated keys and containers in a field's place drop
  // only their own element. Unknown or differently cased keys are ignored along with their nested
  // values. Bare scalars and an empty array give nothing.
  const Case cases[] = {
      {R"({"ProcessName":"Zoom","MainWindowTitle":"Zoom Meeting","Path":"C:\\Zoom\\zoom.exe"})",
       {snap("Zoom", "Zoom Meeting", "C:\\Zoom\\zoom.exe")}},
      {R"([{"ProcessName":"a","MainWindowTitle":"A","Path":null},{"ProcessName":"b","MainWindowTitle":"B"}])",
       {snap("a", "A"), snap("b", "B")}},
      {R"([["notepad","Bez tytułu",null],["x","y","z"]])", {snap("notepad", "Bez tytułu"), snap("x", "y", "z")}},
      {R"([["too","short"],["a","b","c","d"],["ok",null,null]])", {snap("ok")}},
      {R"([{"ProcessName":5,"MainWindowTitle":"T"},{"ProcessName":"kept"}])", {snap("kept")}},
      {R"([{"ProcessName":"a","ProcessName":"b"},{"Path":"p"}])", {snap(std::nullopt, std::nullopt, "p")}},
      {R"([{"processname":"lower case key","Extra":{"Path":1},"List":[1,2]}])", {snap(std::nullopt)}},
      {R"([{"Path":{"nested":"x"}},["a",["b"],"c"],{"MainWindowTitle":true},7,"text",null])", {}},
      {R"({"ProcessName":"a","ProcessName":"a"})", {}},
      {R"([[["a","b","c"]]])", {}},
      {"null", {}},
      {"true", {}},
      {"12", {}},
      {R"("just a text")", {}},
      {"[]", {}},
      {" \n {\"ProcessName\":\"spaced\"} \n", {snap("spaced")}},
  };
  for (const Case& c : cases) {
    auto read = read_process_window_snapshots(c.json);
    // Every case must parse; a failure here means a valid shape was rejected.
    ASSERT_TRUE(read) << c.json << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
  // None of these is exactly one JSON value: a truncated object, a trailing comma, two values, a
  // partial literal, a missing comma.
  for (const char* bad : {"{", "[1,]", "{} {}", "nul", "[\"a\" \"b\"]"}) {
    EXPECT_FALSE(read_process_window_snapshots(bad)) << bad;
  }
}

TEST(BlockedApps, PowerShellFailuresGiveTheMonitorsErrorTexts) {
  // With no answer set, the fake fails to start the program, which gives the first error text.
  platform::FakePrograms programs;
  auto run = [&] { return powershell_window_snapshots(programs); };

  // Not on the search path.
  EXPECT_EQ(run().error(), "Nie udało się uruchomić PowerShell: No such file or directory (os error 2)");

  // Exit code 1 fails despite valid stdout; the byte 0xFF in stderr becomes U+FFFD, encoded as EF
  // BF BD.
  programs.answers["powershell"] = platform::ProgramOutput{1, "[]", " denied\xff\n"};
  EXPECT_EQ(run().error(), "Błąd sprawdzania niedozwolonych aplikacji:  denied\xEF\xBF\xBD\n");

  // Whitespace-only stdout gives an empty list; stderr is ignored when the exit code is 0.
  programs.answers["powershell"] = platform::ProgramOutput{0, "  \r\n", "noise"};
  ASSERT_TRUE(run());
  EXPECT_TRUE(run()->empty());

  // Trailing text after the array makes the whole answer invalid; the array is not read on its
  // own.
  programs.answers["powershell"] = platform::ProgramOutput{0, "[{\"ProcessName\":\"a\"}] trailing", ""};
  auto bad = run();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Nieprawidłowy JSON przy monitoringu aplikacji: ")) << bad.error();
  // The reader's own description follows the prefix, so the error is longer than the prefix alone.
  EXPECT_GT(bad.error().size(), std::string_view("Nieprawidłowy JSON przy monitoringu aplikacji: ").size());

  // Surrounding newlines and a CRLF are trimmed away before parsing.
  programs.answers["powershell"] = platform::ProgramOutput{0, "\n{\"ProcessName\":\"Notepad\"}\r\n", ""};
  EXPECT_EQ(*run(), std::vector<Snap>{snap("Notepad")});
}

TEST(BlockedApps, NormalizesTheKeys) {
  // Process name: trimmed and given a suffix. Title: trimmed and lowered. Path: slashes turned,
  // then trimmed and lowered.
  auto keys = normalized_keys(snap("  Notepad\t", " Edytor TEKSTU ", " C:/Program Files/App/App.EXE "));
  EXPECT_EQ(keys.process, "notepad.exe");
  EXPECT_EQ(keys.title, "edytor tekstu");
  EXPECT_EQ(keys.path, "c:\\program files\\app\\app.exe");
  // An existing suffix in capitals is lowered, not doubled.
  EXPECT_EQ(normalized_keys(snap("ZOOM.EXE")).process, "zoom.exe");
  // Lowering also covers non-ASCII letters.
  EXPECT_EQ(normalized_keys(snap("ŻÓŁW")).process, "żółw.exe");
  auto empty = normalized_keys(snap(std::nullopt));
  EXPECT_EQ(empty.process, "");
  EXPECT_EQ(empty.title, "");
  EXPECT_EQ(empty.path, "");
  // A no-break space counts as blank for trimming, so the name stays empty and gets no suffix.
  EXPECT_EQ(normalized_keys(snap("\u00a0 ")).process, "");
}

TEST(BlockedApps, MatchesInSnapshotThenRuleOrder) {
  // Each rule gives its name, then process, title and path patterns; the last rule has only empty
  // patterns.
  const std::vector<BlockedAppRule> rules = {
      {"Notatnik", {"notepad.exe"}, {}, {}},
      {"Krótki", {"notepad"}, {}, {}},
      {"Edytor", {}, {"edytor"}, {}},
      {"Programy", {}, {}, {"c:\\program files\\"}},
      {"Pusty", {"", ""}, {""}, {""}},
  };
  struct Case {
    const char* what;
    std::vector<Snap> snapshots;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"process pattern with .exe", {snap("Notepad")}, "Notatnik"},
      {"title pattern", {snap("other", "Edytor tekstu")}, "Edytor"},
      {"path with forward slashes", {snap("app", "x", "C:/Program Files/App/app.exe")}, "Programy"},
      {"first listed snapshot decides", {snap("x", "Edytor"), snap("Notepad")}, "Edytor"},
      {"no match", {snap("calc", "Kalkulator", "C:\\Windows\\calc.exe")}, std::nullopt},
      {"empty patterns never match", {snap(std::nullopt)}, std::nullopt},
      // Which processes are the program's own is known by process, never by
      // name: whatever is listed here is judged.
      {"a process named like the program", {snap("Kestrio", "Edytor"), snap("KESTRIO.exe", "Edytor")}, "Edytor"},
      {"a process named kestrio", {snap(" kestrio ", "Edytor tekstu")}, "Edytor"},
  };
  // "Notepad" becomes "notepad.exe" and meets the first rule before the shorter pattern of the
  // second.
  for (const Case& c : cases) EXPECT_EQ(match_blocked_app(c.snapshots, rules), c.expected) << c.what;

  // The second rule only wins when the first does not match.
  EXPECT_EQ(match_blocked_app({snap("notepad2")}, rules), "Krótki");
  // Patterns are used as given: no case folding of the pattern itself.
  EXPECT_EQ(match_blocked_app({snap("Zoom")}, {{"Z", {"Zoom"}, {}, {}}}), std::nullopt);
}

class TempDir {
 public:
  // mkdtemp fills in the X characters of the buffer in place, and the result is copied into path
  // before the buffer goes out of scope.
  TempDir() {
    char name[] = "/tmp/kestrio-blocked-XXXXXX";
    path = mkdtemp(name);
  }
  // Removes the directory and everything the test wrote into it.
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(BlockedApps, FindReadsTheRulesFromTheConfigurationAtEachCheck) {
  TempDir dir;
  host::FakeServices fake;
  // The test expects the configuration file beside this executable path to be read.
  fake.exe.exe = dir.path / "kestrio";
  std::vector<Snap> listed = {snap("Zoom", "Zoom Meeting"), snap("gedit", "Notatki")};
  int lookups = 0;
  SnapshotSource source = [&]() -> Result<std::vector<Snap>> {
    ++lookups;
    return listed;
  };

  // Without a configuration file the built-in rules apply.
  EXPECT_EQ(find_blocked_app(source, fake.services).value(), std::optional<std::string>("Zoom"));

  // The file holds a comment and an upper-case pattern, and the expected match shows both are
  // accepted; match_blocked_app does not fold patterns, so the folding happens while the
  // configuration is loaded.
  std::ofstream(dir.path / "kestrio.config.json")
      << "{\n  // only the editor\n  \"blocked_apps\": [{\"name\": \"Edytor\", \"process_contains\": [\"GEDIT\"]}]\n}\n";
  EXPECT_EQ(find_blocked_app(source, fake.services).value(), std::optional<std::string>("Edytor"));

  // Same file, new list: no rule matches.
  listed = {snap("calc")};
  EXPECT_EQ(find_blocked_app(source, fake.services).value(), std::optional<std::string>());

  SnapshotSource failing = [] { return Result<std::vector<Snap>>(fail("brak okien")); };
  // A source's error passes through unchanged.
  EXPECT_EQ(find_blocked_app(failing, fake.services).error(), "brak okien");
  // Three successful source calls, one per check: the source is asked every time and not cached.
  EXPECT_EQ(lookups, 3);
}

class FakeDesktopWindows final : public platform::Desktop {
 public:
  Result<std::vector<platform::DesktopWindow>> windows = std::vector<platform::DesktopWindow>{};
  Result<std::vector<platform::DesktopWindow>> client_windows() override { return windows; }
  Result<std::optional<platform::DesktopWindow>> active_window() override { return std::nullopt; }
  Status close_window(std::uint64_t) override { return {}; }
};

class FakeProcessTable final : public platform::Processes {
 public:
  std::map<std::uint32_t, platform::ProcessInfo> table;
  int reads = 0;
  // Counts reads so the test can check the per-pid cache.
  std::optional<platform::ProcessInfo> info(std::uint32_t pid) override {
    ++reads;
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
  std::uint32_t session_uid() const override { return 0; }
  Status kill_tree(std::uint32_t) override { return {}; }
};

TEST(BlockedApps, DesktopSnapshotsNameEachTitledWindowAfterItsProcess) {
  FakeDesktopWindows desktop;
  FakeProcessTable processes;
  // Pids 4242 and 600 share a process name; only the own-process test, not the name, decides which
  // one is left out.
  processes.table[100] = {"zoom", fs::path("/opt/zoom/zoom")};
  processes.table[200] = {"gedit", std::nullopt};
  processes.table[4242] = {"kestrio", fs::path("/media/usb/kestrio")};
  processes.table[600] = {"kestrio", fs::path("/tmp/x/kestrio")};
  // The processes the test names as the program's own (4242, 4300) are left
  // out; a program merely named like it (600) is not.
  std::vector<std::uint32_t> judged;
  // Records each pid asked about, so the test can check that each is asked once.
  const IsOwnProcess own = [&](std::uint32_t pid) {
    judged.push_back(pid);
    return pid == 4242 || pid == 4300;
  };
  // Each window gives id, pid and title; with the type left at its default, every one passes the
  // program-window filter.
  desktop.windows = std::vector<platform::DesktopWindow>{
      {1, 100, "Zoom Meeting"}, {2, 100, "Zoom - ustawienia"}, {3, 200, "  "},   {4, 200, "Notatki"},
      {5, 4242, "kestrio"},     {6, 0, "Bez procesu"},         {7, 300, "Znikł"}, {8, 4300, "Pomocnik"},
      {9, 600, "kestrio"},
  };
  auto snapshots = desktop_window_snapshots(desktop, processes, own);
  ASSERT_TRUE(snapshots);
  // Expected: both windows of 100, the titled window of 200, the pid-0 and unreadable-process
  // windows under their titles alone, and 600. The blank window of 200 and the own pids 4242 and
  // 4300 are gone.
  EXPECT_EQ(*snapshots, (std::vector<Snap>{snap("zoom", "Zoom Meeting", "/opt/zoom/zoom"),
                                          snap("zoom", "Zoom - ustawienia", "/opt/zoom/zoom"),
                                          snap("gedit", "Notatki"), snap(std::nullopt, "Bez procesu"),
                                          snap(std::nullopt, "Znikł"), snap("kestrio", "kestrio", "/tmp/x/kestrio")}));
  EXPECT_EQ(processes.reads, 4);  // each foreign process read once: 100, 200, 300, 600
  EXPECT_EQ(judged, (std::vector<std::uint32_t>{100, 200, 4242, 300, 4300, 600}));  // each process judged once

  // Docks, the desktop and notices are no program's main window, whatever
  // their title; a program of another user on this desktop still counts.
  processes.table[500] = {"chrome", fs::path("/opt/google/chrome/chrome"), 1001};
  desktop.windows = std::vector<platform::DesktopWindow>{
      {1, 100, "Zoom", platform::WindowType::dock},
      {2, 100, "Zoom", platform::WindowType::desktop},
      {3, 100, "Zoom", platform::WindowType::notification},
      {4, 100, "Zoom", platform::WindowType::utility},
      {5, 500, "Poczta", platform::WindowType::normal},
      {6, 200, "Zapisz", platform::WindowType::dialog},
  };
  // Only the normal and dialog windows stay; the utility window is dropped along with the dock,
  // desktop and notification.
  EXPECT_EQ(*desktop_window_snapshots(desktop, processes, own),
            (std::vector<Snap>{snap("chrome", "Poczta", "/opt/google/chrome/chrome"), snap("gedit", "Zapisz")}));

  // A desktop error is returned as the function's own error text.
  desktop.windows = fail("Brak połączenia z serwerem X");
  EXPECT_EQ(desktop_window_snapshots(desktop, processes, own).error(), "Brak połączenia z serwerem X");
}

// Drives the monitor with a sleep that advances a script instead of waiting.
struct MonitorRun {
  host::FakeApp app;
  host::RecordingLogs logs;
  std::atomic<bool> enabled{false};
  // Each requested wait in ms, in order; nothing actually sleeps.
  std::vector<long> sleeps;
  std::vector<Result<std::optional<std::string>>> answers;
  // Index of the next scripted answer; answers.at throws if the monitor checks more often than
  // scripted.
  size_t checks = 0;
  // Called after each recorded sleep with the count so far, so a test can flip enabled at chosen
  // points.
  std::function<void(size_t)> on_sleep = [](size_t) {};

  void run() {
    BlockedAppCheck check = [this]() -> Result<std::optional<std::string>> { return answers.at(checks++); };
    Sleeper sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(static_cast<long>(d.count()));
      on_sleep(sleeps.size());
    };
    monitor_blocked_apps(app, logs, enabled, check, sleep);
  }
};

TEST(BlockedApps, MonitorWaitsChecksAndEndsAtTheFirstViolation) {
  MonitorRun m;
  m.answers = {fail("Nie udało się uruchomić PowerShell: brak"), std::optional<std::string>(),
               std::optional<std::string>(), std::optional<std::string>("Zoom")};
  // Three idle steps, then examination mode; off again for one step after the second check.
  m.on_sleep = [&](size_t n) {
    // Sleeps 1 to 3 are idle 500 ms steps. Check 1 fails and sleep 4 is 2000. Check 2 finds
    // nothing, and sleep 5 is 2000 and turns the mode off. Sleep 6 is an idle 500 that turns it
    // back on. Check 3 finds nothing and sleep 7 is 2000. Check 4 hits, and the loop ends with no
    // further sleep.
    if (n == 3) m.enabled = true;
    if (n == 5) m.enabled = false;
    if (n == 6) m.enabled = true;
  };
  m.run();
  EXPECT_EQ(m.sleeps, (std::vector<long>{500, 500, 500, 2000, 2000, 500, 2000}));
  EXPECT_EQ(m.checks, 4u);
  // The failed check's warning is the only line between the start and the violation; checks that
  // find nothing log nothing.
  EXPECT_EQ(m.logs.sys, (std::vector<std::string>{
                            "[INFO] Uruchamiam monitoring niedozwolonych aplikacji...",
                            "[WARN] Błąd monitoringu niedozwolonych aplikacji: Nie udało się uruchomić PowerShell: brak",
                            "[SECURITY] ✗ Wykryto uruchomioną niedozwoloną aplikację: Zoom",
                            "[INFO] Monitoring niedozwolonych aplikacji zakończony po wykryciu naruszenia.",
                        }));
  EXPECT_EQ(m.logs.user, std::vector<std::string>{"Wykryto uruchomioną niedozwoloną aplikację: Zoom"});
  // Exactly one event, carrying the rule's name as a JSON string.
  ASSERT_EQ(m.app.events.size(), 1u);
  EXPECT_EQ(m.app.events[0].first, "blocked-app-running");
  EXPECT_EQ(m.app.events[0].second, Json("Zoom"));
}

TEST(BlockedApps, MonitorNeverChecksWhileExamModeIsOff) {
  MonitorRun m;
  m.answers = {std::optional<std::string>("Teams")};
  m.on_sleep = [&](size_t n) {
    // Enabled only after the 200th idle step, so the single scripted answer serves the first
    // check.
    if (n == 200) m.enabled = true;
  };
  m.run();
  EXPECT_EQ(m.sleeps, std::vector<long>(200, 500));
  EXPECT_EQ(m.checks, 1u);
  EXPECT_EQ(m.app.events.size(), 1u);
}

// The real program runner with a stand-in `powershell` first on the search path.
TEST(BlockedApps, StandInPowerShellOnThePath) {
  TempDir dir;
  fs::path script = dir.path / "powershell";
  std::ofstream(script) << "#!/bin/sh\n"
                           "[ \"$#\" = 5 ] && [ \"$1\" = -NoProfile ] && [ \"$4\" = -Command ] || "
                           "{ echo \"wrong arguments: $*\" >&2; exit 3; }\n"
                           "[ \"$(printf '%s' \"$5\" | wc -c)\" = 302 ] || { echo 'wrong script' >&2; exit 4; }\n"
                           "cat \"$(dirname \"$0\")/answer\"\n";
  // Made executable so the runner can start it through PATH.
  fs::permissions(script, fs::perms::owner_all);
  // The record with a numeric name is dropped, and the positional array gives a snapshot with no
  // path.
  std::ofstream(dir.path / "answer")
      << "[{\"ProcessName\":\"Teams\",\"MainWindowTitle\":\"Spotkanie\",\"Path\":\"C:/Teams/teams.exe\"},"
         "{\"ProcessName\":5},[\"zoom\",\"Zoom Meeting\",null]]\n";

  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  // Put first so this script is found before any other powershell; the old PATH is restored right
  // after the call.
  setenv("PATH", (dir.path.string() + ":" + saved).c_str(), 1);
  auto snapshots = powershell_window_snapshots(platform::system_programs());
  setenv("PATH", saved.c_str(), 1);

  ASSERT_TRUE(snapshots) << snapshots.error();
  // The forward-slash path is kept as given; it is converted only in normalized_keys.
  EXPECT_EQ(*snapshots, (std::vector<Snap>{snap("Teams", "Spotkanie", "C:/Teams/teams.exe"),
                                          snap("zoom", "Zoom Meeting")}));
}

}  // namespace
}  // namespace kestrio::guards
