// The window and power commands as the page reaches them: through the table.
#include <gtest/gtest.h>

#include "host/command_table.h"
#include "host/fakes.h"

namespace kestrio::guards {
namespace {

// The default text shows up in a failed expectation when the command never calls its responder.
struct Answer {
  bool ok = false;
  std::string text = "(no answer)";
};

Answer dispatch(host::FakeServices& fakes, const std::string& name, std::string args = "{}") {
  // Built once and shared by every dispatch in every test below.
  static const host::CommandTable table = host::build_command_table();
  Answer answer;
  framework::Invoke call;
  call.command = name;
  // The parse result is dereferenced without a check, so callers must pass JSON text that parses.
  call.args = *framework::RawArgs::parse(std::move(args));
  call.window_label = "main";
  // The responder writes into `answer` by reference, and `answer` is returned only after
  // dispatch_command has run.
  call.responder = framework::Responder([&answer](bool ok, std::string text) {
    answer.ok = ok;
    answer.text = std::move(text);
  });
  host::FakeApp app;
  // Streaming the name means a false return names the command that was not dispatched.
  EXPECT_TRUE(host::dispatch_command(table, fakes.services, std::move(call), app)) << name;
  return answer;
}

TEST(WindowPowerTable, ObjectsKeepTheirKeyOrderAndNumberForm) {
  host::FakeServices f;
  f.screen.dpi = 100;
  // With 100 DPI the scale comes back as the fraction 104.2. The keys keep their order, and dpi
  // stays an integer.
  auto scale = dispatch(f, "check_windows_display_scale");
  EXPECT_TRUE(scale.ok);
  EXPECT_EQ(scale.text, R"({"scale_percent":104.2,"dpi":100,"is_100":false})");
  // A failing screen query is reported as a failed answer whose text is "GetDC failed".
  f.screen.dpi = fail("none");
  scale = dispatch(f, "check_windows_display_scale");
  EXPECT_FALSE(scale.ok);
  EXPECT_EQ(scale.text, "GetDC failed");

  f.processes.table[7] = {"gedit", std::filesystem::path("/usr/bin/gedit")};
  f.desktop.windows = std::vector<platform::DesktopWindow>{{1, 7, "Zadanie"}};
  // The desktop window's pid 7 is looked up in the process table. Its name "gedit" gains ".exe",
  // as the window list's entries require.
  EXPECT_EQ(dispatch(f, "list_open_program_windows").text, R"([{"pid":7,"exe":"gedit.exe","title":"Zadanie"}])");
  f.desktop.windows = std::vector<platform::DesktopWindow>{};
  EXPECT_EQ(dispatch(f, "list_open_program_windows").text, "[]");

  // No powercfg program is available, so the answer is the start failure with its OS error text.
  EXPECT_EQ(dispatch(f, "win_power_get_settings").text,
            "Nie mogę uruchomić powercfg: No such file or directory (os error 2)");
}

TEST(WindowPowerTable, ScalarAnswersAndTheirArguments) {
  host::FakeServices f;
  // Pid 0 is skipped, and 4242 is the pid the services treat as the program's own
  // (check_active_window reports own:true for it below), so nothing is killed and the count is
  // "0".
  EXPECT_EQ(dispatch(f, "close_program_windows_by_pid", R"({"pids":[0,4242]})").text, "0");
  EXPECT_TRUE(f.processes.killed.empty());
  // A negative pid fails argument decoding before the command runs, and the message names both the
  // argument and the command.
  auto bad = dispatch(f, "close_program_windows_by_pid", R"({"pids":[-1]})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "invalid args `pids` for command `close_program_windows_by_pid`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(dispatch(f, "is_autoplay_disabled").text, "false");
  EXPECT_EQ(dispatch(f, "is_photos_app_running").text, "false");
  EXPECT_EQ(dispatch(f, "is_on_ac_power").text, "false");
  EXPECT_EQ(dispatch(f, "win_power_is_on_ac").text, "true");
  // With no active window set, the answer is an error text.
  EXPECT_EQ(dispatch(f, "check_active_window").text, "Błąd pobierania aktywnego okna");
  f.processes.table[7] = {"gedit", std::filesystem::path("/usr/bin/gedit")};
  f.processes.table[4242] = {"kestrio", std::filesystem::path("/media/EGZ - 12/kestrio")};
  f.desktop.active = std::optional<platform::DesktopWindow>(platform::DesktopWindow{1, 7, "Zadanie - szkic"});
  // The window text is the process path, " - ", then the title. "own" is false because pid 7 is
  // not the program's process.
  EXPECT_EQ(dispatch(f, "check_active_window").text, R"({"own":false,"window":"/usr/bin/gedit - Zadanie - szkic"})");
  f.desktop.active = std::optional<platform::DesktopWindow>(platform::DesktopWindow{2, 4242, "kestrio"});
  EXPECT_EQ(dispatch(f, "check_active_window").text, R"({"own":true,"window":"/media/EGZ - 12/kestrio - kestrio"})");
  EXPECT_EQ(dispatch(f, "close_explorer_windows_on_usb_start").text, "0");  // /media/usb: no file manager open
}

}  // namespace
}  // namespace kestrio::guards
