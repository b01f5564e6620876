#pragma once
// The examination window kept in its place: each change that another program
// made to it (unmapped, minimised, taken out of full screen or "above",
// lowered, moved or resized), undone by the window, is one line of the system log.
#include <string>

#include "framework/app.h"
#include "host/logs.h"

namespace kestrio::guards {

// The system-log line of one undone change.
std::string window_change_line(framework::WindowChange change);

// Keeps the window `main` in place for the rest of the process and logs each
// change with `window_change_line`. False when there is no such window.
bool start_window_guard(framework::App& app, host::Logs& logs);

}  // namespace kestrio::guards
