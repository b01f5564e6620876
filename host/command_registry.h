#pragma once
// Each subsystem adds its own commands to the table.
namespace kestrio::host {

class CommandTable;

void register_process_commands(CommandTable& table);  // host/process_commands.cpp

}  // namespace kestrio::host
