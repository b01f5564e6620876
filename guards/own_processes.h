#pragma once
// Which processes are the program's own. The program knows itself by process,
// never by a name or a path (anyone may give a program any name, or run this
// one from any folder): its own process, the supervisor that started it (while
// that is still its parent), and every process that still descends from either
// of them (the web engine's processes, helpers). A process the program started
// that has left the tree since (a daemon handed to init) is no longer its own.
#include <cstdint>
#include <functional>

#include "host/services.h"
#include "platform/processes.h"

namespace kestrio::guards {

struct OwnFamily {
  std::uint32_t self = 0;
  std::uint32_t supervisor = 0;  // 0 without one
};

// The running program's family: its own pid and, in the window process, its
// supervisor's as the supervisor channel gives it.
OwnFamily own_family(const host::Services& services);

// Whether `pid` is one of `family`'s processes now: the program itself, its
// supervisor while that is its parent, or a live descendant of either. The
// ancestry is followed through the live tree; a link whose parent started after
// its child (a number reused) ends it. An unknown process is not the program's.
bool is_own_process(platform::Processes& processes, const OwnFamily& family, std::uint32_t pid);

using IsOwnProcess = std::function<bool(std::uint32_t pid)>;

// is_own_process for the running program.
IsOwnProcess own_process_test(host::Services& services);

}  // namespace kestrio::guards
