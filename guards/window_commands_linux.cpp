// The window commands on an X11 desktop: windows from the window system,
// programs from /proc, ending a program by signals.
#include <array>
#include <optional>
#include <string>

#include "guards/own_processes.h"
#include "guards/window_commands.h"
#include "guards/window_media.h"
#include "platform/text.h"

namespace kestrio::guards {

namespace {

// The desktops' file managers, whose windows play Explorer's part.
constexpr std::array<std::string_view, 7> file_managers = {"nautilus", "nemo",       "caja",   "thunar",
                                                           "pcmanfm",  "pcmanfm-qt", "dolphin"};

// The program of a window in front as well as the host can tell: its path;
// its process's name when the path cannot be read (a process of the user's
// that forbids being looked into); its number when not even the process can
// be read (one of another user's, or one that has ended while a process it
// shared its connection with draws the window). Which window is the program's
// own needs none of them, so a window of any other process counts as foreign
// whatever of it can be read.
std::string program_of(const std::optional<platform::ProcessInfo>& process, std::uint32_t pid) {
  if (process && process->exe) return utf8_lossy(process->exe->string());
  if (process && !trim(process->name).empty()) return process->name;
  return "PID " + std::to_string(pid);
}

}  // namespace

Result<Json> desktop_process_records(host::Services& services) {
  auto windows = services.desktop.client_windows();
  if (!windows) return fail(windows.error());
  Json records = Json::array();
  const std::uint32_t user = services.processes.session_uid();
  for (const auto& window : *windows) {
    if (window.pid == 0) continue;
    if (trim(window.title).empty()) continue;
    auto process = services.processes.info(window.pid);
    if (!is_user_program_window(window, process, user)) continue;
    Json record = Json::object();
    record["ProcessName"] = process->name;
    record["MainWindowTitle"] = window.title;
    record["Path"] = process->exe ? Json(utf8_lossy(process->exe->string())) : Json(nullptr);
    record["Id"] = window.pid;
    records.push_back(std::move(record));
  }
  return records;
}

Result<ActiveWindow> check_active_window(host::Services& services) {
  const std::string error = "Błąd pobierania aktywnego okna";
  auto active = services.desktop.active_window();
  if (!active || !*active || (*active)->pid == 0) return fail(error);
  const std::uint32_t pid = (*active)->pid;
  return ActiveWindow{program_of(services.processes.info(pid), pid) + " - " + (*active)->title,
                      own_process_test(services)(pid)};
}

Result<std::vector<OpenWindowEntry>> list_open_program_windows(host::Services& services) {
  auto records = desktop_process_records(services);
  if (!records) return fail("Błąd pobierania listy programów: " + records.error());
  return program_windows_from_records(*records, own_process_test(services));
}

std::uint32_t close_program_windows_by_pid(host::Services& services, const std::vector<std::uint32_t>& pids) {
  const auto own_pid = static_cast<std::uint32_t>(services.exe.pid());
  std::uint32_t count = 0;
  for (auto pid : pids) {
    if (pid == 0 || pid == own_pid) continue;
    if (services.processes.kill_tree(pid)) ++count;
  }
  services.logs.write_sys_log("[status] Zamknięto aplikacje po PID: " + std::to_string(count));
  return count;
}

Result<std::uint32_t> close_explorer_windows_on_usb_start(host::Services& services) {
  auto exe = services.exe.path();
  if (!exe) return fail(exe.error());
  const std::string text = exe->string();
  if (utf8_lossy(text) != text) return fail("Nieprawidłowa ścieżka exe");
  if (!is_on_removable_media(*exe)) return 0u;

  auto windows = services.desktop.client_windows();
  if (!windows) return fail("Błąd zamykania okien Explorera: " + windows.error());
  std::uint32_t closed = 0;
  const std::uint32_t user = services.processes.session_uid();
  for (const auto& window : *windows) {
    if (window.pid == 0) continue;
    auto process = services.processes.info(window.pid);
    if (!is_user_program_window(window, process, user)) continue;
    bool file_manager = false;
    for (auto name : file_managers) file_manager = file_manager || process->name == name;
    if (file_manager && services.desktop.close_window(window.id)) ++closed;
  }
  services.logs.write_sys_log("[startup] Zamknięto okna Explorera: " + std::to_string(closed));
  return closed;
}

Result<bool> is_photos_app_running(host::Services& services) {
  auto records = desktop_process_records(services);
  if (!records) return fail("Błąd sprawdzania aplikacji Zdjęcia: " + records.error());
  return records_show_photos(*records);
}

Result<bool> is_autoplay_disabled(host::Services& services) {
  return services.desktop_settings.autorun_never().value_or(false);
}

}  // namespace kestrio::guards
