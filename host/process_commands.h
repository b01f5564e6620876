#pragma once
// The commands that act on the process and the window as a whole.
#include "framework/app.h"
#include "host/logs.h"
#include "platform/environment.h"
#include "platform/result.h"

namespace kestrio::host {

// Whether the process runs with administrator rights.
Result<bool> is_process_elevated(const platform::Environment& env);
Result<bool> is_running_as_admin(const platform::Environment& env);
// Sends the window `main` a close request (which the page refuses).
void save_and_exit(framework::App& app, Logs& logs);
// Ends the program with exit code 0.
void really_close(framework::App& app);
// The web-view window labelled "main", or nothing.
framework::Window* get_main_window(framework::App& app);

}  // namespace kestrio::host
