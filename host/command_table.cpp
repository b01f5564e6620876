/*
 * Holds the page's commands in a list searched by name, fills it from each subsystem's
 * registration function, and routes each incoming call to its body. Dispatch either runs the body
 * at once or hands it to the app as a task. Both paths end in run_and_answer, which resolves or
 * rejects the call's responder once.
 */
#include "host/command_table.h"

#include <memory>
#include <stdexcept>

#include "host/command_registry.h"

namespace kestrio::host {

void CommandTable::add(std::string name, Runs runs, CommandBody body) {
  // A duplicate name throws, so two registrations of one name stop table building instead of one
  // hiding the other.
  if (find(name)) throw std::logic_error("command registered twice: " + name);
  commands_.push_back({std::move(name), runs, std::move(body)});
}

void CommandTable::add_json_text(std::string name, JsonTextBody body) {
  if (find(name)) throw std::logic_error("command registered twice: " + name);
  // Stored with no JSON body and run on the calling thread; run_and_answer checks text_body first.
  commands_.push_back({std::move(name), Runs::sync, nullptr, std::move(body)});
}

const Command* CommandTable::find(std::string_view name) const {
  for (const auto& c : commands_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

CommandTable build_command_table() {
  CommandTable table;
  register_process_commands(table);
  register_config_commands(table);
  register_log_commands(table);
  register_exam_lock_commands(table);
  register_drive_commands(table);
  register_storage_commands(table);
  register_window_commands(table);
  register_power_commands(table);
  return table;
}

namespace {

// Runs a body and answers; nothing a body throws crosses to the framework.
void run_and_answer(const Command& command, Services& services, framework::App& app, framework::Invoke& call) {
  CallContext context{services, app};
  CommandArgs args(command.name, call.args);
  if (command.text_body) {
    Result<std::string> text;
    try {
      text = command.text_body(args, context);
    } catch (const std::exception& e) {
      text = fail(e.what());
    }
    if (text) call.responder.resolve_json_text(std::move(*text));
    else call.responder.reject(std::move(text.error()));
    return;
  }
  Result<Json> result;
  try {
    result = command.body(args, context);
  } catch (const std::exception& e) {
    result = fail(e.what());
  }
  if (result) call.responder.resolve(*result);
  else call.responder.reject(std::move(result.error()));
}

}  // namespace

bool dispatch_command(const CommandTable& table, Services& services, framework::Invoke&& call,
                      framework::App& app) {
  const Command* command = table.find(call.command);
  if (!command) return false;
  if (command->runs == Runs::sync) {
    run_and_answer(*command, services, app, call);
    return true;
  }
  // The call moves into shared ownership so it outlives this function until the task answers.
  // Services, app and the table holding command are referenced, not copied, so they must outlive
  // the task.
  auto owned = std::make_shared<framework::Invoke>(std::move(call));
  app.spawn_task([command, owned, &services, &app] { run_and_answer(*command, services, app, *owned); });
  return true;
}

}  // namespace kestrio::host
