#pragma once
// What a command body may reach of the operating system. The program builds
// one set of real implementations at start; unit tests build one of fakes.
#include "guards/credential_store.h"
#include "host/drive_memory.h"
#include "host/logs.h"
#include "host/relaunch_gate.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/desktop_screen.h"
#include "platform/desktop_settings.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/power_supply.h"
#include "platform/processes.h"
#include "platform/mounts.h"
#include "platform/program_runner.h"
#include "platform/volume_serial.h"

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
  guards::CredentialStore& credentials = guards::system_credential_store();
  platform::Mounts& mounts = platform::system_mounts();
  platform::DesktopSettings& desktop_settings = platform::system_desktop_settings();
  platform::Batteries& batteries = platform::system_batteries();
  platform::Screen& screen = platform::system_screen();
  platform::VolumeSerials& volume_serials = platform::system_volume_serials();
  // The relaunch with administrator rights: what decides whether it may be
  // asked for, and the program that asks (by its absolute path).
  const GateSystem& relaunch_gate = system_gate();
  std::filesystem::path elevation_program = "/usr/bin/pkexec";
  // What is kept of the drive for when it is gone.
  DriveMemory& drive_memory = program_drive_memory();
};

}  // namespace kestrio::host
