/*
 * Binds three page commands to a CommandTable; each handler reaches the app, logs and environment
 * only through its CallContext. save_and_exit only asks for a close and never exits, while
 * really_close tells the supervisor, if one is linked, and then exits with 0.
 */
#include "host/process_commands.h"

#include "host/command_registry.h"
#include "host/command_table.h"
#include "platform/supervisor_channel.h"

namespace kestrio::host {

Result<bool> is_process_elevated(const platform::Environment& env) { return env.is_elevated(); }

Result<bool> is_running_as_admin(const platform::Environment& env) { return is_process_elevated(env); }

framework::Window* get_main_window(framework::App& app) { return app.window("main"); }

void save_and_exit(framework::App& app, Logs& logs) {
  logs.write_sys_log("Powrót z obcego okna - egzamin trwa nadal, system automatycznie zamknął okno.");
  // With no window labelled "main" the line is still logged and nothing more happens; the close
  // request's own result is discarded.
  if (auto* window = get_main_window(app)) (void)window->request_close();
}

void really_close(framework::App& app) {
  // The supervisor, if any, takes the end that follows for the program's own.
  if (auto* link = platform::supervisor_link()) (void)link->ask(platform::kTellClosing);
  app.exit(0);
}

void register_process_commands(CommandTable& table) {
  table.add("is_running_as_admin", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto elevated = is_running_as_admin(c.services.env);
    // An environment error becomes the command's failure text; otherwise the bool itself is the
    // JSON result.
    if (!elevated) return fail(elevated.error());
    return *elevated;
  });
  table.add("save_and_exit", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    save_and_exit(c.app, c.services.logs);
    return nullptr;
  });
  table.add("really_close", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    really_close(c.app);
    return nullptr;
  });
}

}  // namespace kestrio::host
