#pragma once
// Each subsystem adds its own commands to the table.
namespace kestrio::host {

class CommandTable;

void register_process_commands(CommandTable& table);  // host/process_commands.cpp
void register_config_commands(CommandTable& table);   // host/config_commands.cpp
void register_log_commands(CommandTable& table);      // host/log_commands.cpp
void register_exam_lock_commands(CommandTable& table);  // guards/exam_lock_commands.cpp
void register_drive_commands(CommandTable& table);      // guards/exam_lock_commands.cpp
void register_storage_commands(CommandTable& table);  // storage/storage_commands.cpp
void register_window_commands(CommandTable& table);   // guards/window_commands.cpp
void register_power_commands(CommandTable& table);    // guards/power_commands.cpp

}  // namespace kestrio::host
