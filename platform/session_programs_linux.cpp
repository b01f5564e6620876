// Programs of the session user: fork, then in the child only async-signal-safe
// calls (this process has many threads): a process group of its own, the
// user's groups, gid and uid, the descriptors, then execve of a path found
// before the fork (or fexecve of an executable held open). The parent reads
// both output streams and kills the group once the time limit has passed.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/pipes_linux.h"
#include "platform/session_programs.h"
#include "platform/text.h"

extern char** environ;

namespace kestrio::platform {

namespace {

// `program` as execve needs it: a name with a slash as it is, else the first
// executable file of that name on PATH.
std::optional<std::string> resolve(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Reports a failed step of the child to the parent (errno, as 4 bytes) and ends it.
[[noreturn]] void child_fail(int report_fd) {
  int error = errno;
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

class UserPrograms final : public SessionPrograms {
 public:
  UserPrograms(Result<SessionUser> user, std::uint32_t effective_uid, EnvLookup get)
      : user_(std::move(user)), effective_uid_(effective_uid), get_(std::move(get)) {
    if (!user_ || !needs_other_user(*user_, effective_uid_)) return;
    // The supplementary groups, looked up now: after the fork there is no
    // reading of /etc/group.
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (getgrouplist(user_->name.c_str(), static_cast<gid_t>(user_->gid), groups.data(), &count) < 0) {
      groups.resize(static_cast<size_t>(count) + 16);
      count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<size_t>(count));
    groups_ = std::move(groups);
  }

  Result<ProgramOutput> run(const std::string& program, const std::vector<std::string>& args,
                            const SessionRun& options) override {
    if (!user_) return fail(user_.error());
    const bool switch_user = needs_other_user(*user_, effective_uid_);

    std::vector<std::string> env;
    if (switch_user) {
      env = session_environment(*user_, get_);
    } else {
      for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    }
    for (const auto& extra : options.extra_env) env.push_back(extra);
    const int image = options.executable_fd;
    std::optional<std::string> path;
    if (image < 0) {
      path = resolve(program, env_value(env, "PATH").value_or("/usr/local/bin:/usr/bin:/bin"));
      if (!path) return fail(os_error_text(ENOENT));
    }

    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Fd out[2], err[2], report[2];
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    out[0].fd = p[0], out[1].fd = p[1];
    if (pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    err[0].fd = p[0], err[1].fd = p[1];
    if (pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    report[0].fd = p[0], report[1].fd = p[1];

    const uid_t uid = static_cast<uid_t>(user_->uid);
    const gid_t gid = static_cast<gid_t>(user_->gid);
    const gid_t* groups = groups_.data();
    const size_t group_count = groups_.size();

    pid_t pid = ::fork();
    if (pid < 0) return fail(os_error_text(errno));
    if (pid == 0) {
      // The child: async-signal-safe calls only from here to execve.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction dfl{};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &dfl, nullptr);
      setpgid(0, 0);
      int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1].fd, 1) < 0 || ::dup2(err[1].fd, 2) < 0)
        child_fail(report[1].fd);
      if (switch_user) {
        // Raw system calls: they change this (now only) thread's ids without
        // the library's all-threads machinery.
        if (syscall(SYS_setgroups, group_count, groups) != 0) child_fail(report[1].fd);
        if (syscall(SYS_setresgid, gid, gid, gid) != 0) child_fail(report[1].fd);
        if (syscall(SYS_setresuid, uid, uid, uid) != 0) child_fail(report[1].fd);
        // The process's current folder may be closed to the user.
        if (::chdir("/") != 0) child_fail(report[1].fd);
      }
      if (image >= 0) ::fexecve(image, argv.data(), envp.data());
      else ::execve(path->c_str(), argv.data(), envp.data());
      child_fail(report[1].fd);
    }
    out[1].reset();
    err[1].reset();
    report[1].reset();

    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    ProgramOutput result;
    bool timed_out = !read_both_streams(out[0].fd, err[0].fd, result.out, result.err, deadline);
    // Both streams closed does not mean the program has ended: wait for it
    // until the deadline too.
    int status = 0;
    pid_t waited = 0;
    while (!timed_out) {
      waited = waitpid(pid, &status, WNOHANG);
      if (waited == pid || (waited < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      ::usleep(2000);
    }
    if (timed_out) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return fail(program + " did not finish within " + std::to_string(options.time_limit.count()) + " ms");
    }
    int child_error = 0;
    if (::read(report[0].fd, &child_error, sizeof child_error) == static_cast<ssize_t>(sizeof child_error))
      return fail(os_error_text(child_error));
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

 private:
  Result<SessionUser> user_;
  std::uint32_t effective_uid_;
  EnvLookup get_;
  std::vector<gid_t> groups_;
};

}  // namespace

std::unique_ptr<SessionPrograms> programs_as(Result<SessionUser> user, std::uint32_t effective_uid, EnvLookup get) {
  return std::make_unique<UserPrograms>(std::move(user), effective_uid, std::move(get));
}

SessionPrograms& session_programs() {
  static auto programs = programs_as(session_user(), static_cast<std::uint32_t>(geteuid()),
                                     [](std::string_view name) -> std::optional<std::string> {
                                       const char* value = std::getenv(std::string(name).c_str());
                                       if (!value) return std::nullopt;
                                       return std::string(value);
                                     });
  return *programs;
}

}  // namespace kestrio::platform
