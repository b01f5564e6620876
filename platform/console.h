#pragma once
// The console that accompanies the program: diagnostic lines for its output
// and error streams. They reach neither the page nor the log files.
//
// The console is best-effort: a terminal that was closed, a pipe whose reader
// ended or one that nobody reads never stops or ends a process of the
// program. A line that cannot be written at once is dropped; what matters is
// in the drive's logs, written before the console is told.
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

// Called first thing in each process of the program, before any thread
// starts (the children it forks keep what it set): SIGPIPE, SIGHUP and
// SIGTTOU are ignored, so neither a console that went away nor a write from
// the background ends or stops the process; standard output and standard
// error never make a writer wait, whoever writes (this program's lines, the
// toolkit's, the web engine's processes'); and std::cout, std::cerr and
// std::clog write through system_console.
void make_console_best_effort();

// The same for a root process whose standard streams are the user's (the
// supervisor of a desktop user's start): nothing is opened through them,
// neither anew nor by name; each line goes to the stream as it was inherited,
// only as far as it goes at once (as_inherited), and the rest is dropped.
// Meant for a process of one thread.
void keep_console_as_inherited();

// How the console writes to one stream (exposed for the tests).
enum class ConsoleWrite {
  plain,   // a file, /dev/null, or a description that never waits
  socket,  // each write asks not to wait (the socket's description is shared)
  polled,  // a pipe or terminal that could not be opened anew: each piece of
           // at most PIPE_BUF bytes goes only when the stream has room for it
  timed,   // the same, and a write that waits all the same (another writer
           // filled the stream meanwhile) is cut short by a timer at once;
           // for a process of one thread
  dropped, // nothing is written: not open for writing, or a file whose writes
           // another user's program may hold up (a FUSE file system)
};

// Makes `fd` a stream that never makes its writer wait, without changing the
// open file description that other programs may share with it: a pipe or a
// terminal is opened anew, non-blocking, in the same place (a description of
// this process's own). Answers how it is then written.
ConsoleWrite make_never_waiting(int fd);

// How a stream that the process must not open anew is written, as it is:
// a socket without waiting, a pipe, a FIFO, a terminal or another device
// timed, a file plain unless it lies on a FUSE file system; a description
// that is not open for writing (an O_PATH one among them) is dropped.
ConsoleWrite as_inherited(int fd);

// Writes as much of `text` to `fd` as goes at once; the rest is dropped.
void write_best_effort(int fd, ConsoleWrite how, std::string_view text);

}  // namespace kestrio::platform
