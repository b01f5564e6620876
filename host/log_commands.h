#pragma once
// The page's access to the logs.
#include <string>
#include <string_view>

#include "host/file_logs.h"
#include "host/logs.h"
#include "platform/result.h"

namespace kestrio::host {

// Records an event of the page in the system log; always succeeds.
void log_event(Logs& logs, std::string_view event);
// Records what the candidate did in the user log.
Status log_user_event(Logs& logs, std::string_view event);
// Today's user log on the drive; "Brak logów." when it does not exist.
Result<std::string> get_program_log(const FileLogs& files);
// Today's system log; the empty text when it does not exist.
Result<std::string> read_log(const FileLogs& files);
// Empties today's system log, user log and local copy (those that exist).
Status clear_log_file(const FileLogs& files);

}  // namespace kestrio::host
