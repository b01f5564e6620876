#pragma once
// Other processes of the machine (/proc on Linux).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // Ends the process and all its descendants at once. Refuses a number that is
  // not a positive process id, the init process and the program itself; the
  // program and its own children are spared when they lie inside the tree.
  virtual Status kill_tree(std::uint32_t pid) = 0;
};

// The processes under /proc, seen from the running program.
Processes& system_processes();

// The members of the tree rooted at `root` (root first, then descendants
// breadth first), given every (pid, parent pid) pair of the machine. The
// subtree of `spared` and pid 1 are left out.
std::vector<std::int64_t> process_tree(std::int64_t root,
                                       const std::vector<std::pair<std::int64_t, std::int64_t>>& parents,
                                       std::int64_t spared);

}  // namespace kestrio::platform
