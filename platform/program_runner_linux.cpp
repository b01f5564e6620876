// Starting a program with posix_spawnp: empty standard input, both output
// streams read concurrently (so neither pipe can fill up and stall the child).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/program_runner.h"
#include "platform/text.h"

extern char** environ;

namespace kestrio::platform {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

class SystemPrograms final : public ProgramRunner {
 public:
  Result<ProgramOutput> run(const std::string& program, const std::vector<std::string>& args) override {
    std::array<Fd, 2> out, err;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    out[0].fd = p[0];
    out[1].fd = p[1];
    if (pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    err[0].fd = p[0];
    err[1].fd = p[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1].fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err[1].fd, 2);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(os_error_text(rc));
    out[1].reset();
    err[1].reset();

    ProgramOutput result;
    pollfd fds[2] = {{out[0].fd, POLLIN, 0}, {err[0].fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
};

}  // namespace

ProgramRunner& system_programs() {
  static SystemPrograms programs;
  return programs;
}

}  // namespace kestrio::platform
