/*
 * Tells the program's own process apart by pid alone: a match with its own pid counts, 0 never
 * does.
 */
#include "guards/own_processes.h"

namespace kestrio::guards {

bool is_own_process(std::uint32_t self, std::uint32_t pid) { return pid != 0 && pid == self; }

IsOwnProcess own_process_test(host::Services& services) {
  return [self = static_cast<std::uint32_t>(services.exe.pid())](std::uint32_t pid) { return is_own_process(self, pid); };
}

}  // namespace kestrio::guards
