#pragma once
// The supervisor's lines for the drive's system log. Each line is written by a
// short-lived child of the supervisor that opens the drive's files with the
// session user's rights only; the supervisor never waits for one. A writer is a
// tracked child with a deadline inside the supervisor's event loop: one that
// has not ended by then is killed and its line is handed to a new writer, and
// so is the line of a writer that a signal ended. Lines are written one at a
// time, in the order they came, so that a stop's line stays before its
// continue's.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrio::host {

using SteadyTime = std::chrono::steady_clock::time_point;

// How a writer ended: its own exit (with its code) or a signal.
struct WriterEnd {
  bool signalled = false;
  int number = 0;
};

// The writers themselves: forked children (host/line_writers_linux.cpp), or
// fakes in tests. A writer is known by a number that start() answers.
class WriterProcesses {
 public:
  virtual ~WriterProcesses() = default;
  // Starts a writer of `line`; nothing when none can be started.
  virtual std::optional<int> start(const std::string& line) = 0;
  // How the writer ended, once it has (it is then gone for good); nothing
  // while it runs. Never waits.
  virtual std::optional<WriterEnd> ended(int writer) = 0;
  // Ends the writer at once; ended() tells of it later.
  virtual void kill(int writer) = 0;
  // A descriptor that polls readable once the writer has ended, or -1.
  virtual int descriptor(int writer) const = 0;
};

class LineWriters {
 public:
  // How long one writer may take for its line.
  static constexpr std::chrono::milliseconds kWriterTime{1000};
  // Writers that fail one line (overdue, ended by a signal, not started)
  // before that line is given up.
  static constexpr int kTries = 5;

  // `finished` is told of each line once its writing is over: written, or
  // given up (false).
  LineWriters(WriterProcesses& processes, std::function<void(const std::string&, bool written)> finished)
      : processes_(processes), finished_(std::move(finished)) {}

  void add(std::string line, SteadyTime now);
  // Takes the end of every writer that has ended, kills the running one when
  // it is overdue, and starts the writer of the next line.
  void tend(SteadyTime now);

  // What the event loop waits on beside its own work: the descriptor of the
  // running writer (-1 when none), and how long until tend() must run at the
  // latest (nothing when no writer runs).
  int descriptor() const;
  std::optional<std::chrono::milliseconds> due(SteadyTime now) const;
  // No line waits and no writer runs (killed writers may still be reaped).
  bool idle() const { return queue_.empty() && !running_; }
  // Runs tend() until idle, waiting on the writers' descriptors in between;
  // for when nothing else is left to serve.
  void finish();

 private:
  // One more writer failed the front line: it is given up after kTries.
  void failed();

  struct Running {
    int writer;
    SteadyTime deadline;
  };
  WriterProcesses& processes_;
  std::function<void(const std::string&, bool)> finished_;
  std::deque<std::string> queue_;  // the front is the line being written
  std::optional<Running> running_;
  int tries_ = 0;                  // failed writers of the front line
  std::vector<int> killed_;        // killed, not yet reaped
};

// The real writers: each is a fork of the calling process that runs `body`
// with its line and exits with what `body` answers. A writer is known by its
// pid and polled through a pidfd. The calling process must have one thread.
std::unique_ptr<WriterProcesses> forked_writers(std::function<int(const std::string&)> body);

}  // namespace kestrio::host
