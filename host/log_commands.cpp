/*
 * Log commands: each registered name wraps a Logs or FileLogs call and hands a failure back as the
 * command's error. Commands with nothing to answer return null. Both readers go through text_or,
 * which answers a fixed text for an absent file and refuses text that is not UTF-8.
 */
#include "host/log_commands.h"

#include "host/command_registry.h"
#include "host/command_table.h"
#include "storage/file_io.h"

namespace kestrio::host {

namespace fs = std::filesystem;

namespace {

// The checks run in order: a read error first, then an absent file answered with `absent`, then
// the UTF-8 check on the text that was read.
Result<std::string> text_or(const Result<std::optional<std::string>>& read, std::string_view absent) {
  if (!read) return fail(read.error());
  if (!*read) return std::string(absent);
  if (!storage::is_utf8(**read)) return fail(std::string(storage::kNotUtf8));
  return **read;
}

}  // namespace

void log_event(Logs& logs, std::string_view event) { logs.write_sys_log(event); }

Status log_user_event(Logs& logs, std::string_view event) { return logs.write_user_log(event); }

// An absent user log answers a fixed message, while an absent system log answers an empty string.
Result<std::string> get_program_log(const FileLogs& files) { return text_or(files.read_user_log(), "Brak logów."); }

Result<std::string> read_log(const FileLogs& files) { return text_or(files.read_sys_log(), ""); }

// Stops at the first of the system and user logs that cannot be emptied. The local user log's
// results are ignored, so its failure never fails the command.
Status clear_log_file(const FileLogs& files) {
  if (auto sys = files.empty_sys_log(); !sys) return sys;
  if (auto user = files.empty_user_log(); !user) return user;
  (void)files.local_user_log_path();  // makes its folders, as the other two paths do
  (void)files.empty_local_user_log();
  return {};
}

void register_log_commands(CommandTable& table) {
  // A FileLogs is built on each call from that call's clock, environment and executable services.
  auto files = [](const CallContext& c) { return FileLogs(c.services.clock, c.services.env, c.services.exe); };
  table.add("log_event", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto event = a.text("event");
    if (!event) return fail(event.error());
    // write_sys_log's outcome is not returned here, so this command answers null once the event
    // argument is present.
    log_event(c.services.logs, *event);
    return nullptr;
  });
  table.add("log_user_event", [](const CommandArgs& a, CallContext& c) -> Result<Json> {
    auto event = a.text("event");
    if (!event) return fail(event.error());
    if (auto written = log_user_event(c.services.logs, *event); !written) return fail(written.error());
    return nullptr;
  });
  table.add("get_program_log", [files](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto text = get_program_log(files(c));
    if (!text) return fail(text.error());
    return *text;
  });
  table.add("read_log", [files](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto text = read_log(files(c));
    if (!text) return fail(text.error());
    return *text;
  });
  table.add("clear_log_file", [files](const CommandArgs&, CallContext& c) -> Result<Json> {
    if (auto cleared = clear_log_file(files(c)); !cleared) return fail(cleared.error());
    return nullptr;
  });
}

}  // namespace kestrio::host
