#pragma once
// The console that accompanies the program: diagnostic lines for its output
// and error streams. They reach neither the page nor the log files.
#include <string_view>

namespace kestrio::platform {

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` (which carries its own line feed) to the output stream.
  virtual void out(std::string_view text) = 0;
  // Writes `text` (which carries its own line feed) to the error stream.
  virtual void err(std::string_view text) = 0;
};

// The process's standard output and standard error.
Console& system_console();

}  // namespace kestrio::platform
