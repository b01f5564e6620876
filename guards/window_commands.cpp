// Registration of the window and process commands.
#include "guards/window_commands.h"

#include "host/command_registry.h"
#include "host/command_table.h"

namespace kestrio::guards {

Json active_window_json(const ActiveWindow& active) { return Json{{"own", active.own}, {"window", active.window}}; }

}  // namespace kestrio::guards

namespace kestrio::host {

// Binds each page command name to a handler over the call's services. Each handler turns a guard's
// error into the command's failure and otherwise hands back the value, so a guard's own message
// such as "Błąd pobierania aktywnego okna" reaches the page unchanged.
void register_window_commands(CommandTable& table) {
  table.add("check_active_window", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto answer = guards::check_active_window(c.services);
    if (!answer) return fail(answer.error());
    return guards::active_window_json(*answer);
  });
  // Registered as text rather than a Json value, so the page gets exactly what
  // open_windows_json_text writes, its key order included.
  table.add_json_text("list_open_program_windows", [](const CommandArgs&, CallContext& c) -> Result<std::string> {
    auto entries = guards::list_open_program_windows(c.services);
    if (!entries) return fail(entries.error());
    return guards::open_windows_json_text(*entries);
  });
  table.add("close_program_windows_by_pid", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    // A missing or malformed "pids" argument fails here, before any process is ended.
    auto pids = a.process_numbers("pids");
    if (!pids) return fail(pids.error());
    return guards::close_program_windows_by_pid(c.services, *pids);
  });
  // Answers 0, not an error, when the program does not run from removable media.
  table.add("close_explorer_windows_on_usb_start", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto closed = guards::close_explorer_windows_on_usb_start(c.services);
    if (!closed) return fail(closed.error());
    return *closed;
  });
  table.add("is_photos_app_running", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto running = guards::is_photos_app_running(c.services);
    if (!running) return fail(running.error());
    return *running;
  });
  table.add("is_autoplay_disabled", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto disabled = guards::is_autoplay_disabled(c.services);
    if (!disabled) return fail(disabled.error());
    return *disabled;
  });
}

}  // namespace kestrio::host
