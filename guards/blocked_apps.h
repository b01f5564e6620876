#pragma once
// The forbidden-application monitor: which running programs with a visible
// window the configuration's rules forbid, checked every 2 s while the
// examination runs, reported to the page once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "guards/own_processes.h"
#include "host/logs.h"
#include "host/runtime_config.h"
#include "host/services.h"
#include "platform/desktop.h"
#include "platform/processes.h"
#include "platform/program_runner.h"
#include "platform/result.h"

namespace kestrio::guards {

// One process with a visible main window; fields keep PowerShell's names.
struct ProcessWindowSnapshot {
  std::optional<std::string> ProcessName;
  std::optional<std::string> MainWindowTitle;
  std::optional<std::string> Path;
  bool operator==(const ProcessWindowSnapshot&) const = default;
};

// The keys a snapshot is matched by.
struct SnapshotKeys {
  std::string process;  // trimmed, lower case, ending in ".exe" unless empty
  std::string title;    // trimmed, lower case
  std::string path;     // backslashes for slashes, trimmed, lower case
};
SnapshotKeys normalized_keys(const ProcessWindowSnapshot& snapshot);

// The PowerShell script that lists the processes with a main window as JSON.
extern const std::string_view kProcessWindowsScript;

// Reads PowerShell's JSON answer: an array gives one snapshot per readable
// element, an object one snapshot (or none when unreadable), any other value
// none. An error text (the JSON reader's description) when it is not one JSON value.
Result<std::vector<ProcessWindowSnapshot>> read_process_window_snapshots(std::string_view json_text);

// The processes with a main window as PowerShell reports them, with the
// monitor's error texts. Its records carry no process id, so the program's own
// windows are among them.
Result<std::vector<ProcessWindowSnapshot>> powershell_window_snapshots(platform::ProgramRunner& programs);

// The same list from the desktop: one snapshot per top-level client window of
// a program's type (normal or dialog) with a non-blank title, named after its
// process, whichever user runs it; the windows of the program's own processes
// (`own`) are left out.
Result<std::vector<ProcessWindowSnapshot>> desktop_window_snapshots(platform::Desktop& desktop,
                                                                    platform::Processes& processes,
                                                                    const IsOwnProcess& own);

// The name of the first rule matching the first matching snapshot, in list
// order. Every snapshot is judged, whatever its process is called.
std::optional<std::string> match_blocked_app(const std::vector<ProcessWindowSnapshot>& snapshots,
                                             const std::vector<host::BlockedAppRule>& rules);

using SnapshotSource = std::function<Result<std::vector<ProcessWindowSnapshot>>()>;

// One check: the snapshots from `snapshots`, the rules from the configuration
// (read anew each time). The rule's name, nothing, or an error text.
Result<std::optional<std::string>> find_blocked_app(const SnapshotSource& snapshots, const host::Services& services);

using BlockedAppCheck = std::function<Result<std::optional<std::string>>()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The monitor's thread body: waits in 0.5 s steps while `enabled` is false,
// checks every 2 s while it is true, and at the first forbidden program logs
// it, emits "blocked-app-running" with the rule's name and returns.
void monitor_blocked_apps(framework::App& app, host::Logs& logs, const std::atomic<bool>& enabled,
                          const BlockedAppCheck& check, const Sleeper& sleep);

// Starts the monitor on a detached thread of its own, checking the
// platform's list of programs with windows.
void start_blocked_app_monitor(framework::App& app, host::Services& services);

}  // namespace kestrio::guards
