#include "host/app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/fakes.h"

namespace kestrio::host {
namespace {

namespace fs = std::filesystem;

// A folder with a stand-in `pkexec`, the program the relaunch runs, and an
// "executable" to relaunch: a script, so that its process carries the name
// "kestrio". The session user counts as an administrator unless a test says
// otherwise.
class Elevation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrio-elevation-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fakes_.exe.exe = dir_ / "kestrio";
    stand_in_copy("exit 0");
    fakes_.services.elevation_program = dir_ / "pkexec";
  }
  void TearDown() override {
    std::ifstream pid_file(dir_ / "pid");
    pid_t pid = 0;
    std::string name;
    if (pid_file >> pid && pid > 1 && std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name) &&
        name == "kestrio")
      kill(pid, SIGKILL);
    fs::remove_all(dir_);
  }
  void script(const std::string& name, const std::string& body) {
    std::ofstream(dir_ / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  // Like pkexec, it leaves only the standard streams open to its target (the
  // death tests' own pipes among them would keep the tests waiting).
  void stand_in_pkexec(const std::string& body) {
    std::ofstream(dir_ / "pkexec") << "#!/bin/bash\n"
                                   << "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && [ \"$fd\" -lt 255 ] && eval \"exec $fd>&-\"; done\n"
                                   << body << "\n";
    fs::permissions(dir_ / "pkexec", fs::perms::owner_all);
  }
  // What the elevated copy does; it writes its pid where the desktop below looks.
  void stand_in_copy(const std::string& body) { script("kestrio", "echo $$ >" + (dir_ / "pid").string() + "\n" + body); }

  // Runs the set-up hook and exits with 3 when it went on unelevated as it
  // should (the right log lines, the window taken off the screen for the
  // prompt and then the four window operations), else 4.
  void run_setup_and_report(const std::string& code) {
    setup_app(app_, fakes_.services);
    const auto& sys = fakes_.logs.sys;
    const std::vector<std::string> refused = {
        "[SECURITY] Aplikacja uruchomiona bez uprawnień administratora - próba podniesienia UAC",
        "[ERROR] Nie udało się uruchomić UAC (kod ShellExecuteW: " + code + ")"};
    bool elevated = fakes_.env.elevated.value_or(false);
    bool logged = elevated ? std::none_of(sys.begin(), sys.end(),
                                          [](const std::string& l) { return l.find("UAC") != std::string::npos; })
                           : sys.size() >= 2 && std::vector<std::string>(sys.begin(), sys.begin() + 2) == refused;
    std::vector<std::string> operations = {"fullscreen", "always_on_top", "show", "focus"};
    if (!elevated) operations.insert(operations.begin(), "hide");
    std::_Exit(logged && app_.main_window.operations == operations ? 3 : 4);
  }

  fs::path dir_;
  FakeServices fakes_;
  FakeApp app_;
};

// The desktop shows a window of the process whose pid is in the file once it is written.
class CopyWindowDesktop final : public platform::Desktop {
 public:
  explicit CopyWindowDesktop(fs::path pid_file) : pid_file_(std::move(pid_file)) {}
  Result<std::vector<platform::DesktopWindow>> client_windows() override {
    std::ifstream in(pid_file_);
    std::uint32_t pid = 0;
    if (!(in >> pid)) return std::vector<platform::DesktopWindow>{};
    return std::vector<platform::DesktopWindow>{{.id = 7, .pid = pid, .title = "kestrio"}};
  }
  Result<std::optional<platform::DesktopWindow>> active_window() override { return std::nullopt; }
  Status close_window(std::uint64_t) override { return {}; }

 private:
  fs::path pid_file_;
};

// The stand-in does what pkexec does once authorised: it becomes its target,
// which stays and starts the window process, whose window shows.
TEST_F(Elevation, AcceptedPromptEndsTheUnelevatedCopyOnceTheWindowProcesssWindowShows) {
  stand_in_pkexec(R"(sleep 0.2; exec "$@")");
  // The window process ends with its parent, which the fixture kills.
  stand_in_copy("sh -c 'echo $$ >" + (dir_ / "window-pid").string() +
                "; while kill -0 $PPID 2>/dev/null; do sleep 0.1; done' & wait");
  CopyWindowDesktop desktop(dir_ / "window-pid");
  Services services = fakes_.services;
  Services with_desktop{services.clock,
                        services.env,
                        services.exe,
                        services.programs,
                        services.logs,
                        services.console,
                        desktop,
                        services.processes,
                        services.credentials,
                        services.mounts,
                        services.desktop_settings,
                        services.batteries,
                        services.screen,
                        services.volume_serials,
                        services.relaunch_gate,
                        services.elevation_program};
  fakes_.env.elevated = false;
  EXPECT_EXIT(
      {
        setup_app(app_, with_desktop);
        std::exit(7);  // not reached when the relaunch succeeded
      },
      ::testing::ExitedWithCode(0),
      "\\[RELAUNCH\\] relaunch_current_exe_as_admin: exe_path = .*kestrio\n"
      "\\[RELAUNCH\\] ShellExecuteW result = 42\n"
      "\\[RELAUNCH\\] UAC uruchomiony poprawnie, kod ShellExecuteW: 42\n");
}

// Every way the elevated copy does not come up, with the code it is logged with.
TEST_F(Elevation, FailedRelaunchesGoOnUnelevatedWithTheirCode) {
  struct Case {
    const char* what;
    std::string pkexec, copy, code;
  };
  const Case cases[] = {
      {"prompt dismissed", "exit 126", "", "5"},
      {"not authorised, no agent", "exit 127", "", "5"},
      {"pkexec refuses by itself", "sleep 0.1; exit 1", "", "5"},
      // As a real child may be seen for a moment before its exec renames it.
      {"refused after carrying our name", "echo -n kestrio >/proc/$$/comm; sleep 0.2; echo -n pkexec >/proc/$$/comm; exit 127",
       "", "5"},
      {"copy ends before its window", R"(exec "$@")", "sleep 0.3; exit 0", "0"},
      {"copy killed at once", R"(exec "$@")", "kill -KILL $$", "0"},
  };
  fakes_.env.elevated = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stand_in_pkexec(c.pkexec);
    stand_in_copy(c.copy);
    Status relaunch = relaunch_current_exe_as_admin(fakes_.services);
    ASSERT_FALSE(relaunch);
    EXPECT_EQ(relaunch.error(), "Nie udało się uruchomić UAC (kod ShellExecuteW: " + c.code + ")");
  }
  stand_in_pkexec("exit 126");
  EXPECT_EXIT(run_setup_and_report("5"), ::testing::ExitedWithCode(3),
              "\\[RELAUNCH\\] Nie udało się uruchomić UAC \\(kod ShellExecuteW: 5\\)");
}

TEST_F(Elevation, MissingElevationProgramIsAFailedRelaunch) {
  fakes_.services.elevation_program = dir_ / "no-pkexec";
  Status relaunch = relaunch_current_exe_as_admin(fakes_.services);
  ASSERT_FALSE(relaunch);
  EXPECT_EQ(relaunch.error(), "Nie udało się uruchomić UAC (kod ShellExecuteW: 2)");
}

// A copy that a user who is no administrator could change is never handed to
// pkexec: the relaunch is refused as a dismissed prompt would be, with its line.
TEST_F(Elevation, ChangeableCopyOfANonAdministratorIsNeverHandedToPkexec) {
  stand_in_pkexec("touch " + (dir_ / "pkexec-ran").string() + R"(; exec "$@")");
  fakes_.relaunch_gate.administrator = false;
  Status relaunch = relaunch_current_exe_as_admin(fakes_.services);
  ASSERT_FALSE(relaunch);
  EXPECT_EQ(relaunch.error(), "Nie udało się uruchomić UAC (kod ShellExecuteW: 5)");
  EXPECT_FALSE(fs::exists(dir_ / "pkexec-ran"));
  ASSERT_EQ(fakes_.logs.sys.size(), 1u);
  EXPECT_TRUE(fakes_.logs.sys[0].starts_with(
      "[SECURITY] Program na nośniku może zostać zmieniony przez użytkownika, więc nie jest uruchamiany z uprawnieniami "
      "administratora: "))
      << fakes_.logs.sys[0];
}

TEST_F(Elevation, FailedCheckRelaunchesAndEndsWhateverTheRelaunchGave) {
  stand_in_pkexec("exit 126");
  fakes_.env.elevated = fail("Nie udało się otworzyć tokenu procesu");
  EXPECT_EXIT(
      {
        setup_app(app_, fakes_.services);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "ShellExecuteW result = 5");
}

TEST_F(Elevation, ElevatedStartRelaunchesNothing) {
  stand_in_pkexec("exit 126");
  fakes_.env.elevated = true;
  EXPECT_EXIT(run_setup_and_report(""), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace kestrio::host
