#pragma once
// The list of user program windows the page shows before the examination: the
// process records a desktop query gives (PowerShell's Get-Process form) and how
// they are filtered and ordered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guards/own_processes.h"
#include "platform/desktop.h"
#include "platform/json.h"
#include "platform/processes.h"
#include "platform/result.h"

namespace kestrio::guards {

struct OpenWindowEntry {
  std::uint32_t pid = 0;
  std::string exe;    // process name, trimmed, lower case, with ".exe"
  std::string title;  // trimmed, in its own letter case
};

// Whether a desktop window is one of the session user's own programs, the only
// windows the program lists or closes: a normal window or a dialog (never a
// dock, panel, desktop, notification or the like) of a known process that runs
// for `session_uid`.
bool is_user_program_window(const platform::DesktopWindow& window, const std::optional<platform::ProcessInfo>& process,
                            std::uint32_t session_uid);

// [{"pid":..,"exe":..,"title":..},...] with the keys in that order, no white space.
std::string open_windows_json_text(const std::vector<OpenWindowEntry>& entries);

// Process records (objects with ProcessName, MainWindowTitle, Path, Id; an
// array, a single object, or anything else for none) turned into the page's
// list: non-system windows of processes that are not the program's own
// (`own`, by Id, whatever their names), by exe then pid, one entry per process.
std::vector<OpenWindowEntry> program_windows_from_records(const Json& records, const IsOwnProcess& own);

// The same from the JSON text a query printed; empty text is no window.
Result<std::vector<OpenWindowEntry>> program_windows_from_text(std::string_view text, const IsOwnProcess& own);

}  // namespace kestrio::guards

namespace kestrio::guards {

// Whether the records hold a window of the Photos application, as the Photos
// query decides: its process name, a path in its package or the store
// applications' folder, or a title naming it.
bool records_show_photos(const Json& records);

}  // namespace kestrio::guards
