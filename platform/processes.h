#pragma once
// Other processes of the machine (/proc on Linux).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace kestrio::platform {

struct ProcessInfo {
  std::string name;                         // short name (comm)
  std::optional<std::filesystem::path> exe; // executable, when readable
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::optional<ProcessInfo> info(std::uint32_t pid) = 0;
  // Ends the process and all its descendants at once.
  virtual Status kill_tree(std::uint32_t pid) = 0;
};

}  // namespace kestrio::platform
