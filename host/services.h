#pragma once
// What a command body may reach of the operating system. The program builds
// one set of real implementations at start; unit tests build one of fakes.
#include "host/logs.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/processes.h"
#include "platform/program_runner.h"

namespace kestrio::host {

struct Services {
  platform::Clock& clock;
  platform::Environment& env;
  platform::Executable& exe;
  platform::ProgramRunner& programs;
  Logs& logs;
  platform::Console& console = platform::system_console();
  platform::Desktop& desktop = platform::system_desktop();
  platform::Processes& processes = platform::system_processes();
};

}  // namespace kestrio::host
