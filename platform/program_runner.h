#pragma once
// Starting external programs by name through the search path, with an empty
// standard input and both output streams captured whole.
#include <string>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

struct ProgramOutput {
  int exit_code = 0;       // -1 when the program was ended by a signal
  std::string out;         // raw bytes of standard output
  std::string err;         // raw bytes of standard error
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs `program` (looked up on PATH) with `args`, each passed as one argument,
  // and waits for it. An error text (the system's description) only when it
  // could not be started at all.
  virtual Result<ProgramOutput> run(const std::string& program, const std::vector<std::string>& args) = 0;
};

ProgramRunner& system_programs();

}  // namespace kestrio::platform
