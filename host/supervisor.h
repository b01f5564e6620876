#pragma once
// The root copy of a start for a desktop user. On X11 nothing shields a root
// toolkit from the session it draws on (X settings make the toolkit load
// modules, a session-bus address may name a program), so when the session
// user is not root the root copy runs no GTK, WebKit, X or D-Bus code: it is
// a small supervisor that takes nothing of the user's environment into its
// own, starts the window process (the same program: the window, the page,
// the guards and the commands) as the session user, answers its questions
// over a private socket pair (platform/supervisor_channel.h) and stays its
// parent until it ends.
//
// The window process is a fork that drops root's ids and runs the window code
// without an exec. The kernel makes a process whose ids change that way not
// dumpable (and it stays so, since no exec follows that would reset it), so
// from its first instruction as the user the user's own programs can neither
// attach to it nor read its memory; an exec would make it dumpable again
// until it said otherwise itself. The fork happens before the supervisor has
// started any thread or library, so the window process starts as clean as a
// new program.
#include <cstdint>
#include <functional>
#include <string>

#include "host/line_writers.h"
#include "platform/session_user.h"
#include "platform/supervisor_channel.h"

namespace kestrio::host {

// Whether a process with this effective uid, serving the session of
// `session_uid`, is to be the supervisor: root serving a user who is not.
bool runs_as_supervisor(std::uint32_t effective_uid, std::uint32_t session_uid);

// How the window process ended: its exit code, or the signal that ended it.
struct WindowEnd {
  bool signalled = false;
  int number = 0;
  bool operator==(const WindowEnd&) const = default;
};

// The system-log line for a window process that ended without the program's
// own close (killed, crashed, a fatal error).
std::string unexpected_end_line(const WindowEnd& end);

// The system-log lines for a window process that was stopped (by `signal`)
// and for one that was continued: while it is stopped none of its guards runs.
std::string stopped_line(int signal);
std::string continued_line();

// The supervisor's exit code: the window process's own after the program's
// close; otherwise its exit code when that is not 0, else 1, or 128 plus the
// signal.
int supervisor_exit_code(const WindowEnd& end, bool closed_by_program);

// The supervisor's answers to the window process: whether it runs as
// administrator, the serial of its own executable's volume, and the program's
// own close, which sets `closed_by_program`.
platform::ChannelHandlers supervisor_handlers(bool& closed_by_program);

// Serves the window process `child` over the supervisor's end of the channel
// (platform::make_channel_pair) until `child` has ended: answers each request
// with `handlers` for as long as the window process keeps its end open, hands
// `writers` the line of each stop and each continue of the child at once and
// tends them meanwhile, and answers how the child ended. Nothing in it waits
// on a process of the user's: the loop waits only in poll, for at most a
// second or a writer's deadline.
WindowEnd serve_window_process(int child, int channel, const platform::ChannelHandlers& handlers,
                               LineWriters& writers);

// Runs the supervisor for `user` and answers its exit code. In the window
// process (as the user, with the link to the supervisor set) it runs
// `window_main` instead and answers what that answers.
int run_supervisor(const platform::SessionUser& user, const std::function<int()>& window_main);

}  // namespace kestrio::host
