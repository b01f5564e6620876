#pragma once
// The spine of the program: from the process entry to the running event loop.
#include "framework/app.h"
#include "host/command_table.h"
#include "host/services.h"

namespace kestrio::host {

// The program's main routine; returns the process's exit code.
int run_app();

// The set-up hook: elevation, the window operations, the guard threads.
void setup_app(framework::App& app, Services& services);

// Starts the executable again with administrator rights. Success means the
// elevated copy is running; the text otherwise names why it is not.
Status relaunch_current_exe_as_admin(Services& services);

}  // namespace kestrio::host
