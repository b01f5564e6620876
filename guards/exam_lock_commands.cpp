// The page's commands of the examination lock and of drive identity.
#include "guards/drive_identity.h"
#include "guards/exam_lock.h"
#include "guards/exam_mode.h"
#include "host/command_registry.h"
#include "host/command_table.h"
#include "host/runtime_config.h"

namespace kestrio::host {

namespace {

// Turns a Status into the JSON answer: success becomes JSON null, and a failure passes its error
// text through.
Result<Json> answer(const Status& status) {
  if (!status) return fail(status.error());
  return nullptr;
}

// Wraps a successful value as JSON, so a bool answers true or false and a string answers a quoted
// JSON string; a failure passes its error text through.
template <class T>
Result<Json> answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  return Json(*result);
}

}  // namespace

void register_exam_lock_commands(CommandTable& table) {
  // The commands that reach the credential store run as tasks: a store call
  // may take up to its time limit, and the main thread must not wait for it.
  table.add("check_exam_status", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::check_exam_status(c.services));
  });
  table.add("reset_exam_config", Runs::task, [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    // When adminPass cannot be read as text the call fails here, before the store is opened.
    auto pass = a.text("adminPass");
    if (!pass) return fail(pass.error());
    // The administrator password is loaded from the runtime configuration on every call, so a
    // changed configuration applies to the next reset.
    return answer(guards::reset_exam_config(c.services, *pass, load_runtime_config(c.services).admin_password));
  });
  table.add("mark_exam_as_started", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::mark_exam_as_started(c.services));
  });
  table.add("enable_restart_override", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::enable_restart_override(c.services));
  });
  table.add("check_restart_override_enabled", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::check_restart_override_enabled(c.services));
  });
  table.add("clear_restart_override", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::clear_restart_override(c.services));
  });
  table.add("clear_exam_lock", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::clear_exam_lock(c.services));
  });
  // Registered without Runs::task, unlike the store commands above. A refused enabled argument
  // returns before set_exam_mode is called.
  table.add("set_exam_mode", [](const CommandArgs& a, CallContext&) -> Result<Json> {
    auto enabled = a.boolean("enabled");
    if (!enabled) return fail(enabled.error());
    guards::set_exam_mode(*enabled);
    return nullptr;
  });
  table.add("get_exam_start_time", Runs::task, [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::get_exam_start_time(c.services));
  });
  table.add("validate_secret_exit_password", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto password = a.text("password");
    if (!password) return fail(password.error());
    // The bool converts straight to a JSON true or false; a wrong password is a successful false
    // answer, not an error.
    return guards::validate_secret_exit_password(*password, load_runtime_config(c.services).secret_exit_password);
  });
}

// Both drive commands are registered without Runs::task and pass their results through answer
// unchanged.
void register_drive_commands(CommandTable& table) {
  table.add("get_current_exe_path", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::get_current_exe_path(c.services));
  });
  table.add("is_exam_drive_connected", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return answer(guards::is_exam_drive_connected(c.services));
  });
}

}  // namespace kestrio::host
