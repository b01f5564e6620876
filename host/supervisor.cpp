/*
 * Pure helpers of the supervisor: who becomes it, its log lines for how the window process ended,
 * stopped or continued, and its own exit code.
 */
#include "host/supervisor.h"

namespace kestrio::host {

bool runs_as_supervisor(std::uint32_t effective_uid, std::uint32_t session_uid) {
  // Root serving a root session does not become a supervisor.
  return effective_uid == 0 && session_uid != 0;
}

std::string unexpected_end_line(const WindowEnd& end) {
  std::string line = "[SECURITY] Proces okna programu zakończył się bez zamknięcia przez program: ";
  if (end.signalled) return line + "sygnał " + std::to_string(end.number);
  return line + "kod wyjścia " + std::to_string(end.number);
}

std::string stopped_line(int signal) {
  return "[SECURITY] Proces okna programu został zatrzymany (sygnał " + std::to_string(signal) +
         "): zabezpieczenia programu nie działają do jego wznowienia";
}

std::string continued_line() { return "[SECURITY] Proces okna programu został wznowiony po zatrzymaniu"; }

int supervisor_exit_code(const WindowEnd& end, bool closed_by_program) {
  // This follows the shell convention: signal 9 gives 137.
  if (end.signalled) return 128 + end.number;
  // After the program's own close, even 0 passes through. An unexpected exit 0 becomes 1, so that
  // end still reads as a failure.
  if (closed_by_program || end.number != 0) return end.number;
  return 1;
}

}  // namespace kestrio::host
