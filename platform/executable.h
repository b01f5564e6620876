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
  // Whether that path still leads to a file on the same drive as its folder:
  // once the drive is detached (ejected) the path leads into the folder beneath
  // its mount point, a folder of this computer, and once the drive's file
  // system stops answering (torn out), nowhere. The error is then the
  // system's text for the path, and nothing may be written into its folder.
  virtual Status in_place() const = 0;
  // Process id of the program itself.
  virtual unsigned pid() const = 0;
};

Executable& running_executable();

}  // namespace kestrio::platform
