// Processes through /proc and signals.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/processes.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every (pid, parent pid) pair currently in /proc.
std::vector<std::pair<std::int64_t, std::int64_t>> parent_table() {
  std::vector<std::pair<std::int64_t, std::int64_t>> table;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_text(entry.path() / "stat");
    if (!stat) continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    auto close = stat->rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat->substr(close + 1));
    std::string state;
    std::int64_t ppid = 0;
    if (!(rest >> state >> ppid)) continue;
    table.emplace_back(std::stoll(name), ppid);
  }
  return table;
}

class ProcFs final : public Processes {
 public:
  std::optional<ProcessInfo> info(std::uint32_t pid) override {
    if (pid == 0) return std::nullopt;
    fs::path dir = fs::path("/proc") / std::to_string(pid);
    auto comm = read_text(dir / "comm");
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    ProcessInfo info{utf8_lossy(*comm), std::nullopt};
    std::error_code ec;
    auto exe = fs::read_symlink(dir / "exe", ec);
    if (!ec) info.exe = exe;
    return info;
  }

  Status kill_tree(std::uint32_t pid) override {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
      return fail("nieprawidłowy identyfikator procesu " + std::to_string(pid));
    if (pid == 1) return fail("procesu 1 nie wolno zakończyć");
    const std::int64_t self = getpid();
    if (pid == self) return fail("program nie kończy samego siebie");

    // Stop the whole tree first so that nobody forks a new child (or dies and
    // hands its children to init) while the members are being collected.
    std::set<std::int64_t> stopped;
    for (int round = 0; round < 8; ++round) {
      bool grew = false;
      for (auto member : process_tree(pid, parent_table(), self)) {
        if (stopped.insert(member).second) {
          grew = true;
          ::kill(static_cast<pid_t>(member), SIGSTOP);
        }
      }
      if (!grew) break;
    }
    int root_result = ::kill(static_cast<pid_t>(pid), SIGKILL);
    int root_errno = errno;
    for (auto member : stopped) {
      if (member != pid) ::kill(static_cast<pid_t>(member), SIGKILL);
    }
    if (root_result != 0) return fail(os_error_text(root_errno));
    return {};
  }
};

}  // namespace

Processes& system_processes() {
  static ProcFs processes;
  return processes;
}

}  // namespace kestrio::platform
