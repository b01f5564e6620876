#pragma once
// Other processes of the machine (/proc on Linux).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

struct ProcessInfo {
  std::string name;                         // short name (comm)
  std::optional<std::filesystem::path> exe; // executable, when readable
  std::uint32_t uid = 0;                    // the user it runs for (its real uid)
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::optional<ProcessInfo> info(std::uint32_t pid) = 0;
  // The user whose programs these are to the running program: the session
  // user. Only processes of this uid are ever ended.
  virtual std::uint32_t session_uid() const = 0;
  // Ends the process and all its descendants at once. Refuses a number that is
  // not a positive process id, the init process, the program itself (also
  // the relay it was started as, platform/own_session.h) and a process of
  // another user than the session user; the program and its own children, and
  // every member of the tree that runs for another user, are spared (never
  // signalled) when they lie inside the tree.
  virtual Status kill_tree(std::uint32_t pid) = 0;
};

// The processes under /proc, seen from the running program on behalf of the
// session user (platform/session_user.h).
Processes& system_processes();
// The same on behalf of the user `session_uid`.
std::unique_ptr<Processes> proc_processes(std::uint32_t session_uid);

// The members of the tree rooted at `root` (root first, then descendants
// breadth first), given every (pid, parent pid) pair of the machine. The
// subtree of `spared` and pid 1 are left out.
std::vector<std::int64_t> process_tree(std::int64_t root,
                                       const std::vector<std::pair<std::int64_t, std::int64_t>>& parents,
                                       std::int64_t spared);

}  // namespace kestrio::platform
