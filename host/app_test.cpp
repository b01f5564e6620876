#include "host/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/fakes.h"

namespace kestrio::host {
namespace {

namespace fs = std::filesystem;

// A folder with a stand-in `pkexec` first on PATH, and an "executable" to relaunch.
class Elevation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrio-elevation-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::copy_file("/bin/true", dir_ / "kestrio", fs::copy_options::overwrite_existing);
    fakes_.exe.exe = dir_ / "kestrio";
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void stand_in_pkexec(const std::string& body) {
    std::ofstream(dir_ / "pkexec") << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir_ / "pkexec", fs::perms::owner_all);
  }

  // Runs the set-up hook and exits with 3 when it went on unelevated as it
  // should (the right log lines, the four window operations), else 4.
  void run_setup_and_report() {
    setup_app(app_, fakes_.services);
    const auto& sys = fakes_.logs.sys;
    const std::vector<std::string> refused = {
        "[SECURITY] Aplikacja uruchomiona bez uprawnień administratora - próba podniesienia UAC",
        "[ERROR] Nie udało się uruchomić UAC (kod ShellExecuteW: 5)"};
    bool logged = fakes_.env.elevated.value_or(false)
                      ? std::none_of(sys.begin(), sys.end(), [](const std::string& l) { return l.find("UAC") != std::string::npos; })
                      : sys.size() >= 2 && std::vector<std::string>(sys.begin(), sys.begin() + 2) == refused;
    const std::vector<std::string> operations = {"fullscreen", "always_on_top", "show", "focus"};
    std::_Exit(logged && app_.main_window.operations == operations ? 3 : 4);
  }

  fs::path dir_;
  std::string old_path_;
  FakeServices fakes_;
  FakeApp app_;
};

// The stand-in does what pkexec does once authorised: it becomes its target.
TEST_F(Elevation, AcceptedPromptEndsTheUnelevatedCopyWithCodeZero) {
  stand_in_pkexec(R"(exec "$@")");
  fakes_.env.elevated = false;
  EXPECT_EXIT(
      {
        setup_app(app_, fakes_.services);
        std::exit(7);  // not reached when the relaunch succeeded
      },
      ::testing::ExitedWithCode(0),
      "\\[RELAUNCH\\] relaunch_current_exe_as_admin: exe_path = .*kestrio\n"
      "\\[RELAUNCH\\] ShellExecuteW result = 42\n"
      "\\[RELAUNCH\\] UAC uruchomiony poprawnie, kod ShellExecuteW: 42\n");
}

TEST_F(Elevation, RefusedPromptGoesOnUnelevatedWithTheWindowOperations) {
  stand_in_pkexec("exit 126");
  fakes_.env.elevated = false;
  Status relaunch = relaunch_current_exe_as_admin(fakes_.services);
  ASSERT_FALSE(relaunch);
  EXPECT_EQ(relaunch.error(), "Nie udało się uruchomić UAC (kod ShellExecuteW: 5)");

  EXPECT_EXIT(run_setup_and_report(), ::testing::ExitedWithCode(3),
              "\\[RELAUNCH\\] Nie udało się uruchomić UAC \\(kod ShellExecuteW: 5\\)");
}

TEST_F(Elevation, MissingElevationProgramIsAFailedRelaunch) {
  setenv("PATH", dir_.c_str(), 1);  // no pkexec anywhere
  Status relaunch = relaunch_current_exe_as_admin(fakes_.services);
  ASSERT_FALSE(relaunch);
  EXPECT_EQ(relaunch.error(), "Nie udało się uruchomić UAC (kod ShellExecuteW: 2)");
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
  EXPECT_EXIT(run_setup_and_report(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace kestrio::host
