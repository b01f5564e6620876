/*
 * Tests for the PowerShell side of the window commands: the exact bytes of each script, how
 * run_powershell_script passes a script and reads the result, how each query reads its answer,
 * taskkill counting, and the drive-letter check. The last test runs a shell script named
 * powershell through the real program runner to check the script arrives byte for byte and a
 * single-object answer is read as a list.
 */
#include "guards/window_powershell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/fakes.h"

namespace kestrio::guards {
namespace {

// The field order of ProgramOutput is exit code, standard output, standard error.
platform::ProgramOutput output(std::string out, int code = 0, std::string err = "") {
  return {code, std::move(out), std::move(err)};
}

// The byte count, the leading '\n', the absence of '\r' and the number of spaces on the last line
// together pin every script to the exact bytes of its indented lines.
TEST(WindowScripts, AreSentExactlyAsWritten) {
  struct Case {
    const std::string& script;
    size_t bytes;
    size_t last_line_spaces;
  };
  for (const auto& c : {Case{program_windows_script(), 326, 8}, Case{close_explorer_script(), 615, 16},
                        Case{photos_script(), 765, 16}, Case{autoplay_script(), 1376, 16}}) {
    EXPECT_EQ(c.script.size(), c.bytes);
    EXPECT_EQ(c.script.front(), '\n');
    EXPECT_EQ(c.script.find('\r'), std::string::npos);
    EXPECT_EQ(c.script.substr(c.script.rfind('\n') + 1), std::string(c.last_line_spaces, ' '));
  }
  // Checks that the doubled backslashes around windowsapps survive into the script text.
  EXPECT_NE(photos_script().find("'(?i)\\\\windowsapps\\\\'"), std::string::npos);
  EXPECT_NE(autoplay_script().find(
                "\n                    $noDriveTypeMachine = Get-DwordValue "
                "\"HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\" \"NoDriveTypeAutoRun\"\n"),
            std::string::npos);
}

TEST(PowerShellRun, PassesTheScriptAsOneArgumentAndReadsTheAnswer) {
  platform::FakePrograms programs;
  // Leading blanks and a tab, plus the trailing "\r\n" and an ideographic space, are all trimmed
  // away.
  programs.answers["powershell"] = output(" \t[1]\r\n\u3000");
  auto answer = run_powershell_script(programs, "\n  x\n  ", "Prefiks: ");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "[1]");
  ASSERT_EQ(programs.calls.size(), 1u);
  // The script is the fifth argument, unchanged, including its inner line feeds and trailing
  // spaces.
  EXPECT_EQ(programs.calls[0].args,
            (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "\n  x\n  "}));

  // On exit code 1, "ignored" on standard output is dropped. Standard error keeps its leading
  // blank and trailing newline, and an invalid byte does not make the call fail.
  programs.answers["powershell"] = output("ignored", 1, " błąd\xff\n");
  EXPECT_EQ(run_powershell_script(programs, "s", "Prefiks: ").error(), "Prefiks:  błąd\xEF\xBF\xBD\n");
  // With no answer registered, starting the program fails, and that error carries the
  // start-failure prefix instead of the caller's.
  programs.answers.clear();
  EXPECT_EQ(run_powershell_script(programs, "s", "Prefiks: ").error(),
            "Nie udało się uruchomić PowerShell: No such file or directory (os error 2)");
}

TEST(PowerShellRun, AnswersOfTheQueries) {
  platform::FakePrograms programs;
  struct Case {
    std::string out;
    bool photos, autoplay_off;
  };
  // The same outputs feed both queries, so the rows show where they differ: Photos matches "true"
  // anywhere, while autoplay wants exactly "true" in any case.
  for (const auto& c : {Case{"true", true, true}, Case{"TRUE", true, true}, Case{"true.", true, false},
                        Case{"false", false, false}, Case{"", false, false}, Case{"nottrue", true, false}}) {
    programs.answers["powershell"] = output(c.out);
    EXPECT_EQ(*photos_running_by_powershell(programs), c.photos) << c.out;
    EXPECT_EQ(*autoplay_disabled_by_powershell(programs), c.autoplay_off) << c.out;
  }
  // "3\r\n" is trimmed before parsing, and out-of-range, negative or empty answers all count as 0.
  for (auto [out, closed] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"3\r\n", 3}, {"+2", 2}, {"abc", 0}, {"4294967296", 0}, {"-1", 0}, {"", 0}}) {
    programs.answers["powershell"] = output(out);
    EXPECT_EQ(*close_explorer_by_powershell(programs), closed) << out;
  }
  // A failed run gives each query its own prefix before the standard error "x".
  programs.answers["powershell"] = output("", 1, "x");
  EXPECT_EQ(close_explorer_by_powershell(programs).error(), "Błąd zamykania okien Explorera: x");
  EXPECT_EQ(photos_running_by_powershell(programs).error(), "Błąd sprawdzania aplikacji Zdjęcia: x");
  EXPECT_EQ(autoplay_disabled_by_powershell(programs).error(), "Błąd sprawdzania autoodtwarzania: x");
  EXPECT_EQ(program_windows_by_powershell(programs, [](std::uint32_t) { return false; }).error(), "Błąd pobierania listy programów: x");
}

TEST(Taskkill, SkipsZeroAndItselfAndCountsSuccessfulRuns) {
  platform::FakePrograms programs;
  // Both pids are filtered out, so taskkill never starts.
  EXPECT_EQ(kill_by_taskkill(programs, {0, 4242}, 4242), 0u);
  EXPECT_TRUE(programs.calls.empty());

  programs.answers["taskkill"] = output("", 0);
  // The 7 given twice is killed twice, while 0 and the own pid 4242 are skipped, giving three runs
  // in input order.
  EXPECT_EQ(kill_by_taskkill(programs, {7, 0, 7, 4242, 8}, 4242), 3u);
  ASSERT_EQ(programs.calls.size(), 3u);
  EXPECT_EQ(programs.calls[0].args, (std::vector<std::string>{"/PID", "7", "/F", "/T"}));
  EXPECT_EQ(programs.calls[2].args[1], "8");

  // Exit code 128 is not counted as a success, and after the answers are cleared the start failure
  // is not counted either.
  programs.answers["taskkill"] = output("", 128);
  EXPECT_EQ(kill_by_taskkill(programs, {99999}, 4242), 0u);
  programs.answers.clear();
  EXPECT_EQ(kill_by_taskkill(programs, {5}, 4242), 0u);
}

TEST(ExplorerDrive, OnlyADriveLetterOtherThanC) {
  // A UNC path, a bare letter with no colon and an empty string are all not another drive.
  for (auto [path, other] : std::vector<std::pair<std::string, bool>>{{"E:\\kestrio.exe", true},
                                                                        {"d:", true},
                                                                        {"C:\\kestrio.exe", false},
                                                                        {"c:\\kestrio.exe", false},
                                                                        {"\\\\server\\share\\k.exe", false},
                                                                        {"E", false},
                                                                        {"", false},
                                                                        {"Ą:\\x", true}}) {
    EXPECT_EQ(is_on_other_drive_than_c(path), other) << path;
  }
}

// A stand-in powershell first on PATH, run through the real program runner:
// it records the script it was given and prints one bare object.
TEST(PowerShellStandIn, SingleWindowAnswerIsAListOfOne) {
  // The folder name includes the pid so parallel test processes do not share it.
  auto dir = std::filesystem::temp_directory_path() / ("kestrio-ps-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream script(dir / "powershell");
    // The script saves its fifth argument, which is the PowerShell script, next to itself, then
    // prints one object ending in "\r\n" with a null Path.
    script << "#!/bin/sh\n"
              "printf '%s' \"$5\" > \"$(dirname \"$0\")/script.txt\"\n"
              "printf '%s\\r\\n' '{\"ProcessName\":\"Notepad\",\"MainWindowTitle\":\"Notatki\",\"Path\":null,\"Id\":4321}'\n";
  }
  chmod((dir / "powershell").c_str(), 0755);
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Prepending the folder makes this powershell the first one found. PATH is restored before the
  // assertions, so a failing assertion does not leave PATH changed.
  setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  auto entries = program_windows_by_powershell(platform::system_programs(), [](std::uint32_t) { return false; });
  setenv("PATH", old_path.c_str(), 1);

  ASSERT_TRUE(entries) << entries.error();
  // The single object becomes a one-entry list: "Notepad" is lower-cased and gains ".exe", and the
  // null Path does not drop the record.
  EXPECT_EQ(open_windows_json_text(*entries), R"([{"pid":4321,"exe":"notepad.exe","title":"Notatki"}])");
  std::ifstream sent(dir / "script.txt", std::ios::binary);
  std::string received((std::istreambuf_iterator<char>(sent)), std::istreambuf_iterator<char>());
  // The script reaches the process as an argument byte for byte, line feeds and trailing spaces
  // included.
  EXPECT_EQ(received, program_windows_script());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrio::guards
