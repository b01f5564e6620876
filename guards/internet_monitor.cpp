/*
 * Writes one start notice to the system log, then blocks the calling thread for `wait` and
 * returns.
 */
#include "guards/internet_monitor.h"

#include <thread>

namespace kestrio::guards {

void monitor_internet_connection(host::Logs& logs, std::chrono::milliseconds wait) {
  logs.write_sys_log("[INFO] Uruchamiam monitoring połączenia internetowego (opóźnienie 3.5 min)...");
  std::this_thread::sleep_for(wait);
}

}  // namespace kestrio::guards
