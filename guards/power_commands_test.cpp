/*
 * Tests the power checks and the display scale against host::FakeServices, replacing the program
 * runner or the battery source where a case needs it. The mains check is judged by its answer, by
 * the exact sequence of Polish lines it writes to the system log, and by the programs and
 * arguments it runs. Two tests go past the fakes: one puts shell scripts named powershell and wmic
 * first on PATH for the real program runner, and the other builds power-supply directory trees and
 * reads them with platform::power_supply_batteries. The remaining tests feed the powercfg parsers
 * text directly and check the JSON forms.
 */
#include "guards/power_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>

#include "guards/display_scale.h"
#include "host/fakes.h"

namespace kestrio::guards {
namespace {

using platform::BatteryState;
using Battery = Result<BatteryState>;

// A started run with the given stdout, an exit code of 0 unless stated, and empty stderr.
platform::ProgramOutput output(std::string out, int code = 0) { return {code, std::move(out), ""}; }

// The expected system-log lines, which must match is_on_ac_power's text exactly.
const std::string opening1 = "[INFO] Sprawdzam zasilanie komputera...";
const std::string opening2 = "[INFO] Uruchamiam polecenie PowerShell w celu sprawdzenia statusu zasilania...";
const std::string method2 = "[INFO] Sprawdzam zasilanie - metoda 2...";
const std::string method3 = "[INFO] Sprawdzam zasilanie - metoda WMIC...";
const std::string method4 = "[INFO] Sprawdzam zasilanie - ostatnia metoda (biblioteka systemowa)...";
const std::string on_ac = "[INFO] ✓ Komputer zasilany z sieci (AC power)";
const std::string battery = "[INFO] Nie można określić zasilania - zakładam, że komputer pracuje na baterii.";

// The fake answers powershell the same way for both WMI queries; this one
// tells them apart by the query text.
class TwoQueries final : public platform::ProgramRunner {
 public:
  // All three start out as a start failure, so each one a case leaves unset makes its method log a
  // failure line and pass on.
  Result<platform::ProgramOutput> first = fail("No such file or directory (os error 2)"), second = first, wmic = first;
  std::vector<std::string> programs;
  Result<platform::ProgramOutput> run(const std::string& program, const std::vector<std::string>& args) override {
    programs.push_back(program);
    if (program == "wmic") return wmic;
    // Only method 1's query contains "BatteryStatus -Namespace", so that call gets first; every
    // other powershell call gets second.
    return args.back().find("BatteryStatus -Namespace") != std::string::npos ? first : second;
  }
};

// FakeServices with its program runner swapped for TwoQueries; the other services are the fake's
// own, so batteries and logs set on Power are the ones the check sees.
struct Power : host::FakeServices {
  TwoQueries runner;
  host::Services with_runner{clock,     env,         exe,    runner,           logs,      console, desktop,
                             processes, credentials, mounts, desktop_settings, batteries, screen};
  bool check() { return is_on_ac_power(with_runner); }
};

TEST(AcPower, EachMethodDecidesOrPassesOnWithItsLines) {
  {
    // Method 1 decides at once: one program is started and no method-2 line is written.
    Power p;
    p.runner.first = output("True\r\n");
    EXPECT_TRUE(p.check());
    EXPECT_EQ(p.logs.sys, (std::vector<std::string>{opening1, opening2, on_ac}));
    EXPECT_EQ(p.runner.programs.size(), 1u);
  }
  {
    Power p;
    // A "False" answer from method 1 passes on without a line, and " 2 \n" trims to "2".
    p.runner.first = output("False");
    p.runner.second = output(" 2 \n");
    EXPECT_TRUE(p.check());
    EXPECT_EQ(p.logs.sys, (std::vector<std::string>{opening1, opening2, method2, on_ac}));
  }
  {
    Power p;  // nothing can be started, one battery discharging and one full
    // Every program-based method logs its start failure; then the unreadable middle entry is
    // skipped and the full battery decides.
    p.batteries.list = std::vector<Battery>{BatteryState::discharging, fail("bad"), BatteryState::full};
    EXPECT_TRUE(p.check());
    EXPECT_EQ(p.logs.sys, (std::vector<std::string>{
                              opening1, opening2,
                              "[INFO] Metodą 1 nie udało się sprawdzić zasilania, przechodzę do metody 2...", method2,
                              "[INFO] Metoda 2 niedostępna, próbuję WMIC...", method3,
                              "[INFO] WMIC niedostępny, próbuję bibliotekę systemową...", method4, on_ac}));
  }
  {
    Power p;  // failing runs, then wmic printing a status line
    p.runner.first = output("", 1);
    p.runner.second = output("", 1);
    // An exit of 1 from both queries logs their failure lines; wmic's output contains a '3', which
    // is enough.
    p.runner.wmic = output("BatteryStatus  \r\r\n3  \r\r\n");
    EXPECT_TRUE(p.check());
    EXPECT_EQ(p.logs.sys,
              (std::vector<std::string>{opening1, opening2,
                                        "[INFO] Sprawdzenie zasilania metodą 1 nie powiodło się, próbuję metodę 2...",
                                        method2, "[INFO] Metoda 2 nie powiodła się, próbuję metodę 3 (WMIC)...",
                                        method3, on_ac}));
  }
}

TEST(AcPower, WithoutAnyBatteryOrWithOnlyDischargingOnesItAssumesBattery) {
  struct Case {
    std::string first, second, wmic;
    std::vector<Battery> batteries;
  };
  // Each row gets past every method: "truex" is not "true", "1" and "2\n2" are not exactly "2" or
  // "3", the wmic outputs hold no '2' or '3', and no battery is charging or full. Every program
  // starts and exits 0, so no failure line appears.
  for (const auto& c : std::vector<Case>{{"", "", "", {}},  // a machine without batteries
                                         {"truex", "1", "BatteryStatus\r\n1\r\n", {BatteryState::discharging}},
                                         {"", "2\n2", "", {BatteryState::empty, BatteryState::unknown}}}) {
    Power p;
    p.runner.first = output(c.first);
    p.runner.second = output(c.second);
    p.runner.wmic = output(c.wmic);
    p.batteries.list = c.batteries;
    EXPECT_FALSE(p.check()) << c.first;
    EXPECT_EQ(p.logs.sys, (std::vector<std::string>{opening1, opening2, method2, method3, method4, battery}));
  }
  // Here the battery source cannot be opened, which adds its own line before the battery
  // assumption.
  Power closed;
  closed.runner.first = output("");
  closed.runner.second = output("");
  closed.runner.wmic = output("");
  closed.batteries.opened = fail("none");
  EXPECT_FALSE(closed.check());
  EXPECT_EQ(closed.logs.sys, (std::vector<std::string>{opening1, opening2, method2, method3, method4,
                                                       "[INFO] Nie udało się sprawdzić zasilania.", battery}));
}

// Stand-in powershell and wmic first on PATH, run through the real program
// runner: the first query fails, the second prints two batteries, wmic a status.
TEST(AcPower, StandInProgramsOnThePath) {
  namespace fs = std::filesystem;
  // A directory named by this process's pid keeps concurrent test processes apart.
  fs::path dir = fs::temp_directory_path() / ("kestrio-wmi-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto program = [&](const char* name, const char* body) {
    std::ofstream(dir / name) << "#!/bin/sh\n" << body;
    chmod((dir / name).c_str(), 0755);
  };
  // The script looks at its third argument, the query text. Only method 1's query contains
  // "-Namespace root\wmi ", so that call exits 1 with an error. Method 2 gets "1\r\n2\r\n", which
  // trims to "1\r\n2", is not exactly "2", and passes on silently.
  program("powershell",
          "case \"$3\" in\n"
          "  *'-Namespace root\\wmi '*) echo 'Get-WmiObject : Invalid namespace' >&2; exit 1 ;;\n"
          "  *) printf '1\\r\\n2\\r\\n' ;;\n"
          "esac\n");
  // wmic's output holds a '2', so method 3 decides and the battery library is never reached.
  program("wmic", "printf 'BatteryStatus  \\r\\r\\n2              \\r\\r\\n'\n");
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Prepending puts the scripts ahead of any real program; the old PATH is restored before the
  // directory is removed and before any expectation is checked.
  setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  host::FakeServices f;
  // The real system program runner takes the fake runner's place; every other service stays fake.
  host::Services s{f.clock,     f.env,         f.exe,    platform::system_programs(), f.logs,      f.console,
                   f.desktop,   f.processes,   f.credentials, f.mounts, f.desktop_settings, f.batteries, f.screen};
  bool mains = is_on_ac_power(s);
  setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(dir);
  EXPECT_TRUE(mains);
  // No line follows method2, because method 2 exited 0 with an answer that did not count.
  EXPECT_EQ(f.logs.sys, (std::vector<std::string>{
                            opening1, opening2,
                            "[INFO] Sprawdzenie zasilania metodą 1 nie powiodło się, próbuję metodę 2...", method2,
                            method3, on_ac}));
}

// The fake runner starts nothing by default, so all three programs are tried and their exact
// arguments can be checked.
TEST(AcPower, WmicArgumentsAndQueries) {
  host::FakeServices s;
  is_on_ac_power(s.services);
  ASSERT_EQ(s.programs.calls.size(), 3u);
  EXPECT_EQ(s.programs.calls[0].args,
            (std::vector<std::string>{
                "-NoProfile", "-Command",
                "(Get-WmiObject -Class BatteryStatus -Namespace root\\wmi -ErrorAction SilentlyContinue).PowerOnline"}));
  EXPECT_EQ(s.programs.calls[1].args,
            (std::vector<std::string>{
                "-NoProfile", "-Command", "(Get-WmiObject -Class Win32_Battery -ErrorAction SilentlyContinue).BatteryStatus"}));
  EXPECT_EQ(s.programs.calls[2].program, "wmic");
  EXPECT_EQ(s.programs.calls[2].args, (std::vector<std::string>{"path", "win32_battery", "get", "BatteryStatus"}));
}

// The whole check on a machine whose programs cannot start, read from power-supply trees.
TEST(AcPower, FromPowerSupplyTrees) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("kestrio-ac-" + std::to_string(getpid()));
  // Clears the root first, so no case sees the previous case's supplies. Each supply is a
  // directory with a type file, Mains for the one named AC and Battery otherwise, plus online for
  // AC or status for a battery.
  auto tree = [&](std::vector<std::pair<std::string, std::string>> supplies) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, status] : supplies) {
      fs::create_directories(root / name);
      std::ofstream(root / name / "type") << (name == "AC" ? "Mains\n" : "Battery\n");
      std::ofstream(root / name / (name == "AC" ? "online" : "status")) << status << "\n";
    }
  };
  struct Case {
    std::vector<std::pair<std::string, std::string>> supplies;
    bool ac, batteries_alone;
  };
  // ac is is_on_ac_power's answer and batteries_alone is win_power_is_on_ac's. With AC at 1 and
  // BAT0 discharging both are false, because a battery is present and the mains line is not
  // consulted. With AC at 0 and no battery, is_on_ac_power says battery but win_power_is_on_ac
  // counts the empty list as mains.
  for (const auto& c : std::vector<Case>{{{{"BAT0", "Charging"}}, true, true},
                                         {{{"BAT0", "Full"}}, true, true},
                                         {{{"BAT0", "Discharging"}}, false, false},
                                         {{{"AC", "1"}, {"BAT0", "Unknown"}}, true, true},
                                         {{{"AC", "1"}, {"BAT0", "Discharging"}}, false, false},
                                         {{{"AC", "1"}}, true, true},   // a desktop computer: mains, no battery
                                         {{{"AC", "0"}}, false, true},  // no battery, mains off line
                                         {{}, false, true}}) {
    tree(c.supplies);
    auto batteries = platform::power_supply_batteries(root);
    host::FakeServices f;
    // Every service but the battery source is the fake's, including a program runner that starts
    // nothing, so is_on_ac_power always reaches the battery library.
    host::Services s{f.clock,     f.env,         f.exe,    f.programs,       f.logs,    f.console, f.desktop,
                     f.processes, f.credentials, f.mounts, f.desktop_settings, *batteries, f.screen};
    EXPECT_EQ(is_on_ac_power(s), c.ac);
    EXPECT_EQ(f.logs.sys.back(), c.ac ? on_ac : battery);
    EXPECT_EQ(*win_power_is_on_ac(s), c.batteries_alone);
  }
  fs::remove_all(root);
}

TEST(BatteriesAlone, FirstChargingOrFullDecidesAndErrorsEndTheList) {
  struct Case {
    std::vector<Battery> list;
    Result<bool> answer;
  };
  // {charging, error} is true because the charging entry returns before the error is reached;
  // {discharging, error} fails with that entry's message; an empty list and {empty, unknown} count
  // as mains.
  for (const auto& c : std::vector<Case>{
           {{}, true},
           {{BatteryState::discharging, BatteryState::full}, true},
           {{BatteryState::full, BatteryState::discharging}, true},
           {{BatteryState::discharging}, false},
           {{BatteryState::empty, BatteryState::unknown}, true},
           {{BatteryState::discharging, fail("Nie udało się odczytać stanu baterii BAT1: x")},
            fail("Nie udało się odczytać stanu baterii BAT1: x")},
           {{BatteryState::charging, fail("late")}, true},
       }) {
    host::FakeServices s;
    s.batteries.list = c.list;
    EXPECT_EQ(win_power_is_on_ac(s.services), c.answer);
  }
  host::FakeServices s;
  // A failure to list the batteries at all is passed through unchanged.
  s.batteries.list = fail("Nie udało się wyliczyć baterii: x");
  EXPECT_EQ(win_power_is_on_ac(s.services).error(), "Nie udało się wyliczyć baterii: x");
}

TEST(PowerSetting, IndexLinesOfOneBlock) {
  using P = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(parse_power_setting("  AC Power Setting Index: 900\r\n  DC Power Setting Index: 300\n"), (P{900, 300}));
  // Labels must open the line, so "Current ..." lines leave both values at -1.
  EXPECT_EQ(parse_power_setting("Current AC Power Setting Index: 900\nCurrent DC Power Setting Index: 300"), (P{-1, -1}));
  // Hexadecimal text is not accepted and gives -1.
  EXPECT_EQ(parse_power_setting("AC Power Setting Index: 0x00000384\nDC Power Setting Index: 0x0000012c"), (P{-1, -1}));
  // A later line with the same label wins, and a leading plus sign is accepted.
  EXPECT_EQ(parse_power_setting("AC Power Setting Index: 1\nAC Power Setting Index: +2"), (P{2, -1}));
  // 4294967295 fits an unsigned 32-bit value and casts to -1; 4294967296 does not parse at all and
  // also gives -1.
  EXPECT_EQ(parse_power_setting("AC Power Setting Index: 4294967295\nDC Power Setting Index: 4294967296"), (P{-1, -1}));
  // 2147483648 wraps to the smallest int32, and a value with no space after the colon still
  // parses.
  EXPECT_EQ(parse_power_setting("AC Power Setting Index: 2147483648\nDC Power Setting Index:0"),
            (P{-2147483647 - 1, 0}));
  // An unparsable later line resets the value to -1.
  EXPECT_EQ(parse_power_setting("AC Power Setting Index: 7\nAC Power Setting Index: x"), (P{-1, -1}));
  EXPECT_EQ(parse_power_setting("Indeks ustawień zasilania prądu przemiennego (AC): 15\n"
                                "Indeks ustawień zasilania prądu stałego (DC):  5 "),
            (P{15, 5}));
  EXPECT_EQ(parse_power_setting(""), (P{-1, -1}));
}

TEST(PowerSetting, BlocksOfTheWholeOutput) {
  const char* english =
      "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"
      "AC Power Setting Index: 1\r\n"  // before any label: dropped
      "  Subgroup GUID: 238c9fa8-0aad-41ed-83f4-97be242c8f20  (Sleep)\r\n"
      "    Power Setting GUID: 29f6c1db-86da-48c5-9fdb-f2b67b1f44da  (Sleep after)\r\n"
      "      AC Power Setting Index: 900\r\n"
      "      DC Power Setting Index: 300\r\n"
      "    Power Setting GUID: 9d7815a6-7ee4-497e-8888-515a05f02364  (Hibernate after)\r\n"
      "      AC Power Setting Index: 0\r\n"
      "    Power Setting GUID: 3c0bc021-c8a8-4e07-a973-6b14cbcb2b7e  (Turn off display after)\r\n"
      "      AC Power Setting Index: 600\r\n"
      "      DC Power Setting Index: 120\r\n";
  // The index line before any setting label is dropped, and hibernate has no DC line, so that
  // value stays -1; the keys follow the order sleep, display-off, hibernate.
  EXPECT_EQ(power_settings_json_text(power_settings_from_output(english)),
            R"({"ac_sleep_minutes":900,"dc_sleep_minutes":300,"ac_displayoff_minutes":600,)"
            R"("dc_displayoff_minutes":120,"ac_hibernate_minutes":0,"dc_hibernate_minutes":-1})");
  const char* polish =
      "Identyfikator GUID ustawienia zasilania: x  (Wyłącz ekran po)\n"
      "Indeks ustawień zasilania prądu przemiennego (AC): 10\n"
      "Identyfikator GUID ustawienia zasilania: y  (Uśpienie po)\n"
      "Indeks ustawień zasilania prądu stałego (DC): 20\n";
  // Polish labels are read the same way, and settings may come in any order.
  auto s = power_settings_from_output(polish);
  EXPECT_EQ(s.ac_displayoff_minutes, 10);
  EXPECT_EQ(s.dc_sleep_minutes, 20);
  EXPECT_EQ(s.ac_sleep_minutes, -1);
  // Output that names no setting gives -1 everywhere.
  EXPECT_EQ(power_settings_json_text(power_settings_from_output("nothing here\n")),
            R"({"ac_sleep_minutes":-1,"dc_sleep_minutes":-1,"ac_displayoff_minutes":-1,)"
            R"("dc_displayoff_minutes":-1,"ac_hibernate_minutes":-1,"dc_hibernate_minutes":-1})");
}

TEST(PowerSetting, PowercfgRunAndItsStartFailure) {
  host::FakeServices s;
  // The fake runner's default start failure comes back with the powercfg prefix.
  EXPECT_EQ(win_power_get_settings(s.services).error(),
            "Nie mogę uruchomić powercfg: No such file or directory (os error 2)");
  // An exit code of 1 still has its output parsed.
  s.programs.answers["powercfg"] = platform::ProgramOutput{1, "(Sleep after)\nDC Power Setting Index: 5\n", ""};
  auto settings = win_power_get_settings(s.services);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->dc_sleep_minutes, 5);  // the exit code is not looked at
  EXPECT_EQ(s.programs.calls.back().args, std::vector<std::string>{"/q"});
}

TEST(DisplayScale, PerCentInSinglePrecisionWithItsJsonForm) {
  struct Case {
    int dpi;
    const char* json;
  };
  // scale_percent is dpi over 96 as a percentage, shown with one decimal: 100 dpi is 104.17, shown
  // as 104.2, and 97 dpi is 101.04, shown as 101.0. Among these cases is_100 is true only for 96.
  for (auto c : {Case{96, R"({"scale_percent":100.0,"dpi":96,"is_100":true})"},
                 Case{120, R"({"scale_percent":125.0,"dpi":120,"is_100":false})"},
                 Case{144, R"({"scale_percent":150.0,"dpi":144,"is_100":false})"},
                 Case{100, R"({"scale_percent":104.2,"dpi":100,"is_100":false})"},
                 Case{102, R"({"scale_percent":106.3,"dpi":102,"is_100":false})"},
                 Case{110, R"({"scale_percent":114.6,"dpi":110,"is_100":false})"},
                 Case{192, R"({"scale_percent":200.0,"dpi":192,"is_100":false})"},
                 Case{97, R"({"scale_percent":101.0,"dpi":97,"is_100":false})"}}) {
    EXPECT_EQ(display_scale_json_text(display_scale_for(c.dpi)), c.json);
  }
  host::FakeServices s;
  s.screen.dpi = 120;
  // check_windows_display_scale takes its dpi from the screen service.
  EXPECT_EQ(check_windows_display_scale(s.services)->scale_percent, 125.0f);
  // A failing screen reading is reported as "GetDC failed", not with the screen's own error text.
  s.screen.dpi = fail("no screen");
  EXPECT_EQ(check_windows_display_scale(s.services).error(), "GetDC failed");
}

}  // namespace
}  // namespace kestrio::guards
