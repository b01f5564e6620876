/*
 * Holds the Windows implementation of the window commands. The PowerShell scripts are built from
 * indented lines, once on first use, and each query runs one `powershell` process through a
 * ProgramRunner, then reads its trimmed output as JSON, a count or a true/false word. Closing
 * windows runs one taskkill per pid. Two small parsers support the callers: a drive-letter check
 * and a strict unsigned 32-bit parse.
 */
#include "guards/window_powershell.h"

#include "platform/text.h"

namespace kestrio::guards {

// Each line gets `indent` spaces before its text, and lines are joined by '\n' with none at the
// end. For example {0,""},{10,"a"},{8,""} gives "\n" + 10 spaces + "a\n" + 8 spaces. The tests pin
// the byte count, so any change to an indent or a line changes what is sent.
std::string script_text(std::initializer_list<ScriptLine> lines) {
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    if (!first) out += '\n';
    first = false;
    out.append(static_cast<size_t>(line.indent), ' ');
    out += line.text;
  }
  return out;
}

const std::string& program_windows_script() {
  // A function-local static is built once on first call, and the returned reference stays valid
  // for the life of the program.
  static const std::string script = script_text({
      {0, ""},
      {10, "$items = Get-Process |"},
      {12, "Where-Object { $_.MainWindowHandle -ne 0 -and $_.MainWindowTitle -and $_.MainWindowTitle.Trim().Length -gt 0 } |"},
      {24, "Select-Object ProcessName, MainWindowTitle, Path, Id |"},
      {12, "Sort-Object ProcessName"},
      {10, "$items | ConvertTo-Json -Compress"},
      {8, ""},
  });
  return script;
}

const std::string& close_explorer_script() {
  // Each window's Quit sits in its own try, so one failing window does not stop the rest. The
  // outer try still prints the count if the Shell object cannot be created.
  static const std::string script = script_text({
      {0, ""},
      {20, "$closed = 0"},
      {20, "try {"},
      {24, "$shell = New-Object -ComObject Shell.Application"},
      {24, "foreach ($w in $shell.Windows()) {"},
      {28, "try {"},
      {32, "if ($w -and $w.FullName -and $w.FullName.ToLower().EndsWith('explorer.exe')) {"},
      {36, "$w.Quit()"},
      {36, "$closed++"},
      {32, "}"},
      {28, "} catch {}"},
      {24, "}"},
      {20, "} catch {}"},
      {20, "Write-Output $closed"},
      {16, ""},
  });
  return script;
}

const std::string& photos_script() {
  static const std::string script = script_text({
      {0, ""},
      {20, "$items = Get-Process -ErrorAction SilentlyContinue |"},
      {24, "Where-Object { $_.MainWindowHandle -ne 0 -and $_.MainWindowTitle -and $_.MainWindowTitle.Trim().Length -gt 0 } |"},
      {24, "Select-Object ProcessName, MainWindowTitle, Path"},
      {0, ""},
      {20, "$photos = $items | Where-Object {"},
      {24, "($_.ProcessName -match '(?i)^photos$|^microsoft\\.photos$|^applicationframehost$') -or"},
      {24, "($_.Path -and ($_.Path -match '(?i)microsoft\\.windows\\.photos' -or $_.Path -match '(?i)\\\\windowsapps\\\\')) -or"},
      {24, "($_.MainWindowTitle -match '(?i)zdjęcia|zdjecia|photos')"},
      {20, "}"},
      {0, ""},
      {20, "if ($photos) { 'true' } else { 'false' }"},
      {16, ""},
  });
  return script;
}

const std::string& autoplay_script() {
  // A value missing from the registry, or one that cannot be read, becomes $null, and $null equals
  // neither 1 nor 255. Either hive, user or machine, is enough to report true.
  static const std::string script = script_text({
      {0, ""},
      {20, "function Get-DwordValue($path, $name) {"},
      {24, "try {"},
      {28, "$v = (Get-ItemProperty -Path $path -Name $name -ErrorAction Stop).$name"},
      {28, "if ($null -eq $v) { return $null }"},
      {28, "return [int]$v"},
      {24, "} catch {"},
      {28, "return $null"},
      {24, "}"},
      {20, "}"},
      {0, ""},
      {20, "$disableAutoplayUser = Get-DwordValue \"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\" \"DisableAutoplay\""},
      {20, "$disableAutoplayMachine = Get-DwordValue \"HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\" \"DisableAutoplay\""},
      {0, ""},
      {20, "$noDriveTypeUser = Get-DwordValue \"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\" \"NoDriveTypeAutoRun\""},
      {20, "$noDriveTypeMachine = Get-DwordValue \"HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\" \"NoDriveTypeAutoRun\""},
      {0, ""},
      {20, "$disabled = $false"},
      {20, "if ($disableAutoplayUser -eq 1 -or $disableAutoplayMachine -eq 1) { $disabled = $true }"},
      {20, "if ($noDriveTypeUser -eq 255 -or $noDriveTypeMachine -eq 255) { $disabled = $true }"},
      {0, ""},
      {20, "if ($disabled) { Write-Output \"true\" } else { Write-Output \"false\" }"},
      {16, ""},
  });
  return script;
}

Result<std::string> run_powershell_script(platform::ProgramRunner& programs, const std::string& script,
                                          std::string_view error_prefix) {
  // The whole script goes as the single argument after -Command, with -NoProfile ahead of it.
  auto run = programs.run("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script});
  if (!run) return fail("Nie udało się uruchomić PowerShell: " + run.error());
  // On a nonzero exit, standard output is ignored and standard error is appended to the prefix
  // untrimmed.
  if (run->exit_code != 0) return fail(std::string(error_prefix) + utf8_lossy(run->err));
  // Trimming strips surrounding blanks and line ends, such as the "\r\n" that PowerShell prints.
  return std::string(trim(utf8_lossy(run->out)));
}

Result<std::vector<OpenWindowEntry>> program_windows_by_powershell(platform::ProgramRunner& programs,
                                                                   const IsOwnProcess& own) {
  auto answer = run_powershell_script(programs, program_windows_script(), "Błąd pobierania listy programów: ");
  if (!answer) return fail(answer.error());
  // An empty answer is read as no windows rather than as an error.
  return program_windows_from_text(*answer, own);
}

std::uint32_t kill_by_taskkill(platform::ProgramRunner& programs, const std::vector<std::uint32_t>& pids,
                               std::uint32_t own_pid) {
  std::uint32_t count = 0;
  for (auto pid : pids) {
    // Duplicate pids are not merged, so {7, 7} runs taskkill twice.
    if (pid == 0 || pid == own_pid) continue;
    auto run = programs.run("taskkill", {"/PID", std::to_string(pid), "/F", "/T"});
    // Only a run that started and exited with 0 is counted. A start failure or a nonzero exit is
    // ignored.
    if (run && run->exit_code == 0) ++count;
  }
  return count;
}

Result<std::uint32_t> close_explorer_by_powershell(platform::ProgramRunner& programs) {
  auto answer = run_powershell_script(programs, close_explorer_script(), "Błąd zamykania okien Explorera: ");
  if (!answer) return fail(answer.error());
  // Any answer parse_u32 rejects, such as "abc", "-1" or "4294967296", is counted as 0 rather than
  // reported as an error.
  return parse_u32(*answer).value_or(0);
}

Result<bool> photos_running_by_powershell(platform::ProgramRunner& programs) {
  auto answer = run_powershell_script(programs, photos_script(), "Błąd sprawdzania aplikacji Zdjęcia: ");
  if (!answer) return fail(answer.error());
  // This is a substring test after lower-casing, so "TRUE" and also "nottrue" give true.
  return to_lower(*answer).find("true") != std::string::npos;
}

Result<bool> autoplay_disabled_by_powershell(platform::ProgramRunner& programs) {
  auto answer = run_powershell_script(programs, autoplay_script(), "Błąd sprawdzania autoodtwarzania: ");
  if (!answer) return fail(answer.error());
  // Only ASCII letters are lowered here, and the result must equal "true" exactly, so "true."
  // gives false.
  std::string low = *answer;
  for (auto& ch : low) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return low == "true";
}

bool is_on_other_drive_than_c(std::string_view path) {
  if (path.empty()) return false;
  // The second character starts after the first, which may take several bytes.
  auto lead = static_cast<unsigned char>(path[0]);
  // The length of the first UTF-8 character is taken from its lead byte. For "Ą:\x" the lead is
  // two bytes, so path[2] is the ':' and the path counts as another drive.
  size_t first = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (path.size() <= first || path[first] != ':') return false;
  // Only a one-byte 'c' or 'C' is drive C.
  return !(first == 1 && (path[0] == 'c' || path[0] == 'C'));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // One leading '+' is dropped, so "+" alone becomes empty and is rejected.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // The bound is checked after each digit, so the 64-bit value cannot overflow. "4294967296"
    // fails on its last digit, and leading zeros are accepted.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace kestrio::guards
