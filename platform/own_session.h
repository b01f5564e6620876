#pragma once
// A session of the program's own, taken at its start, so that the terminal it
// was started from, and that terminal's shell, reach none of its processes: a
// terminal that is closed hangs up only its own session, a shell's hang-up,
// interrupt or stop of its jobs goes to process groups of that session, and
// the web engine's processes, which take SIGHUP back as it was, are outside
// both.
//
// A process that leads its process group (a shell with job control gives each
// job its own) may not take a new session. Such a start forks once: the
// process that was started stays as the relay of the one that runs the
// program, so that whoever started it keeps what they hold of it (its pid, its
// exit code, its end by a signal): the relay ends as the program ends, hands on
// every signal that is sent to it by a process (SIGTERM, SIGINT, SIGQUIT,
// SIGUSR1, SIGUSR2; those that the terminal makes are the terminal's and go
// nowhere), and its SIGKILL ends the program too.
#include <cstdint>

namespace kestrio::platform {

// Takes the session. In the relay it does not return: the relay exits with the
// program's exit code, or ends by the program's signal. When no session can
// be had the program goes on where it is.
void take_own_session();

// The relay of this process, when it has one and it is still its parent: the
// process that its starter knows as the program. 0 otherwise.
std::int64_t start_relay();

}  // namespace kestrio::platform
