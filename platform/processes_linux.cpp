// Processes through /proc and signals.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/file_text.h"
#include "platform/own_session.h"
#include "platform/processes.h"
#include "platform/session_user.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

namespace fs = std::filesystem;

// Every (pid, parent pid) pair currently in /proc.
std::vector<std::pair<std::int64_t, std::int64_t>> parent_table() {
  std::vector<std::pair<std::int64_t, std::int64_t>> table;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_file_text(entry.path() / "stat");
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

// The real uid of a process (the first number of the Uid: line of its status).
std::optional<std::uint32_t> real_uid_of(std::int64_t pid) {
  auto status = read_file_text(fs::path("/proc") / std::to_string(pid) / "status");
  if (!status) return std::nullopt;
  std::istringstream lines(*status);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    unsigned long uid = 0;
    if (fields >> uid && uid <= 0xFFFFFFFFul) return static_cast<std::uint32_t>(uid);
    return std::nullopt;
  }
  return std::nullopt;
}

// Runs `work` with `uid` as its real and effective user: on a thread of its own
// whose ids alone are changed (at the system call, Linux keeps credentials per
// thread; the C library's setresuid would change every thread of the
// program). The signals `work` sends are then checked by the kernel as that
// user's, so no process of another user can be reached even if one took the
// place of a member between the test of its owner and the signal.
Status as_user(std::uint32_t uid, const std::function<Status()>& work) {
  if (static_cast<std::uint32_t>(getuid()) == uid && static_cast<std::uint32_t>(geteuid()) == uid) return work();
  Status result;
  std::thread([&] {
    if (::syscall(SYS_setresuid, static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(-1)) != 0) {
      result = fail("nie można działać jako użytkownik " + std::to_string(uid) + ": " + os_error_text(errno));
      return;
    }
    result = work();
  }).join();
  return result;
}

class ProcFs final : public Processes {
 public:
  explicit ProcFs(std::uint32_t session_uid) : session_uid_(session_uid) {}

  std::optional<ProcessInfo> info(std::uint32_t pid) override {
    if (pid == 0) return std::nullopt;
    fs::path dir = fs::path("/proc") / std::to_string(pid);
    auto comm = read_file_text(dir / "comm");
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    auto uid = real_uid_of(pid);
    if (!uid) return std::nullopt;
    ProcessInfo info{utf8_lossy(*comm), std::nullopt, *uid};
    std::error_code ec;
    auto exe = fs::read_symlink(dir / "exe", ec);
    if (!ec) info.exe = exe;
    return info;
  }

  std::uint32_t session_uid() const override { return session_uid_; }

  Status kill_tree(std::uint32_t pid) override {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
      return fail("nieprawidłowy identyfikator procesu " + std::to_string(pid));
    if (pid == 1) return fail("procesu 1 nie wolno zakończyć");
    // The program as whoever started it knows it: the relay of a start that
    // had to fork for a session of its own (platform/own_session.h), whose
    // only child is this process, else this process.
    const std::int64_t relay = start_relay();
    const std::int64_t self = relay != 0 ? relay : static_cast<std::int64_t>(getpid());
    if (pid == self || pid == static_cast<std::uint32_t>(getpid())) return fail("program nie kończy samego siebie");
    auto owner = real_uid_of(pid);
    if (!owner) return fail(os_error_text(ESRCH));
    if (*owner != session_uid_) return fail("proces " + std::to_string(pid) + " należy do innego użytkownika");

    return as_user(session_uid_, [&]() -> Status {
      // Stop the whole tree first so that nobody forks a new child (or dies
      // and hands its children to init) while the members are being
      // collected. Members of other users are passed over, never signalled;
      // their own children of the session user are still taken.
      std::set<std::int64_t> stopped, foreign;
      for (int round = 0; round < 8; ++round) {
        bool grew = false;
        for (auto member : process_tree(pid, parent_table(), self)) {
          if (stopped.count(member) || foreign.count(member)) continue;
          grew = true;
          if (real_uid_of(member) != session_uid_) {
            foreign.insert(member);
            continue;
          }
          stopped.insert(member);
          ::kill(static_cast<pid_t>(member), SIGSTOP);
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
    });
  }

 private:
  std::uint32_t session_uid_;
};

}  // namespace

std::unique_ptr<Processes> proc_processes(std::uint32_t session_uid) { return std::make_unique<ProcFs>(session_uid); }

Processes& system_processes() {
  static auto processes = [] {
    const char* pkexec = std::getenv("PKEXEC_UID");
    std::optional<std::string_view> named;
    if (pkexec) named = pkexec;
    return proc_processes(
        session_uid(named, static_cast<std::uint32_t>(getuid()), static_cast<std::uint32_t>(geteuid())));
  }();
  return *processes;
}

}  // namespace kestrio::platform
