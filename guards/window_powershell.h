#pragma once
// The Windows way of answering the window commands: PowerShell scripts (sent
// as written), taskkill, and how their output is read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guards/window_list.h"
#include "host/services.h"
#include "platform/program_runner.h"
#include "platform/result.h"

namespace kestrio::guards {

// Script lines are joined with line feeds: the first is empty and the last holds only spaces.
struct ScriptLine {
  int indent;
  std::string_view text;
};
std::string script_text(std::initializer_list<ScriptLine> lines);

const std::string& program_windows_script();
const std::string& close_explorer_script();
const std::string& photos_script();
const std::string& autoplay_script();

// powershell -NoProfile -ExecutionPolicy Bypass -Command SCRIPT: the trimmed
// standard output, or the start failure / `error_prefix` + standard error.
Result<std::string> run_powershell_script(platform::ProgramRunner& programs, const std::string& script,
                                          std::string_view error_prefix);

Result<std::vector<OpenWindowEntry>> program_windows_by_powershell(platform::ProgramRunner& programs,
                                                                   const IsOwnProcess& own);
// One taskkill /PID n /F /T per pid but 0 and `own_pid`; the number that succeeded.
std::uint32_t kill_by_taskkill(platform::ProgramRunner& programs, const std::vector<std::uint32_t>& pids,
                               std::uint32_t own_pid);
// The number of Explorer windows asked to quit (0 for an answer that is not a number).
Result<std::uint32_t> close_explorer_by_powershell(platform::ProgramRunner& programs);
Result<bool> photos_running_by_powershell(platform::ProgramRunner& programs);
Result<bool> autoplay_disabled_by_powershell(platform::ProgramRunner& programs);

// A drive-letter path whose drive is not C, the condition for closing Explorer windows.
bool is_on_other_drive_than_c(std::string_view exe_path);

// "0".."4294967295" with an optional "+", and nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace kestrio::guards
