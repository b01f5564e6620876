#pragma once
#include <chrono>

#include "host/logs.h"

namespace kestrio::guards {

// Announces itself in the system log, waits and ends; it tests nothing.
void monitor_internet_connection(host::Logs& logs, std::chrono::milliseconds wait = std::chrono::seconds(210));

}  // namespace kestrio::guards
