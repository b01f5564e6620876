#pragma once
// Which windows are the program's own. The program knows them by process,
// never by a name or a path (anyone may give a program any name, or run this
// one from any folder): a window is its own when its process is the program's
// own process, the one that draws the program's window. The processes it starts
// do not count, though they descend from it: the web engine's processes run a
// program file of their own, so any program of the session user's may attach
// to them as a debugger and have them run another program in their place,
// under the same number and the same parent. None of them draws a window of
// the program's.
#include <cstdint>
#include <functional>

#include "host/services.h"

namespace kestrio::guards {

// Whether a window of process `pid` is a window of the program whose process
// is `self`. An unknown process (0) is not the program's.
bool is_own_process(std::uint32_t self, std::uint32_t pid);

using IsOwnProcess = std::function<bool(std::uint32_t pid)>;

// is_own_process for the running program.
IsOwnProcess own_process_test(host::Services& services);

}  // namespace kestrio::guards
