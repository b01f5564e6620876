#pragma once
// Where the running program lives.
#include <filesystem>

#include "platform/result.h"

namespace kestrio::platform {

class Executable {
 public:
  virtual ~Executable() = default;
  // Full path of the running executable, or the system's description of why it is unknown.
  virtual Result<std::filesystem::path> path() const = 0;
  // Process id of the program itself.
  virtual unsigned pid() const = 0;
};

Executable& running_executable();

}  // namespace kestrio::platform
