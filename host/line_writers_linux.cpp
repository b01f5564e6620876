// The supervisor's line writers on Linux: forks polled through pidfds, ended
// with SIGKILL when overdue, reaped without waiting.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>

#include "host/line_writers.h"
#include "platform/pidfd_linux.h"

namespace kestrio::host {

namespace {

class ForkedWriters final : public WriterProcesses {
 public:
  explicit ForkedWriters(std::function<int(const std::string&)> body) : body_(std::move(body)) {}
  ~ForkedWriters() override {
    for (const auto& [pid, fd] : writers_) {
      if (fd >= 0) ::close(fd);
    }
  }

  std::optional<int> start(const std::string& line) override {
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) ::_exit(body_(line));
    writers_[pid] = platform::open_pidfd(pid);
    return pid;
  }

  std::optional<WriterEnd> ended(int writer) override {
    auto found = writers_.find(writer);
    if (found == writers_.end()) return WriterEnd{true, SIGKILL};
    siginfo_t info{};
    int taken = 0;
    while ((taken = ::waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOHANG)) != 0 && errno == EINTR) {
    }
    if (taken != 0) {
      // Not a child of ours any more (it cannot be: it is reaped only here).
      forget(found);
      return WriterEnd{true, SIGKILL};
    }
    if (info.si_pid == 0) return std::nullopt;
    forget(found);
    if (info.si_code == CLD_EXITED) return WriterEnd{false, info.si_status};
    return WriterEnd{true, info.si_status};
  }

  // The pid is a child that has not been reaped, so it names no other process.
  void kill(int writer) override { ::kill(static_cast<pid_t>(writer), SIGKILL); }

  int descriptor(int writer) const override {
    auto found = writers_.find(writer);
    return found == writers_.end() ? -1 : found->second;
  }

 private:
  void forget(std::map<int, int>::iterator found) {
    if (found->second >= 0) ::close(found->second);
    writers_.erase(found);
  }

  std::function<int(const std::string&)> body_;
  std::map<int, int> writers_;  // pid -> pidfd
};

}  // namespace

std::unique_ptr<WriterProcesses> forked_writers(std::function<int(const std::string&)> body) {
  return std::make_unique<ForkedWriters>(std::move(body));
}

void LineWriters::finish() {
  for (;;) {
    tend(std::chrono::steady_clock::now());
    if (idle()) return;
    pollfd writer{descriptor(), POLLIN, 0};
    // Without a pidfd the deadline is the only wake-up: look again often.
    const auto due_in = due(std::chrono::steady_clock::now()).value_or(std::chrono::milliseconds(0));
    const int wait_ms = static_cast<int>(writer.fd >= 0 ? due_in.count() : std::min<long long>(due_in.count(), 10));
    (void)::poll(&writer, 1, wait_ms);
  }
}

}  // namespace kestrio::host
