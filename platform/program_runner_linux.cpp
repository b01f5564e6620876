// Starting a program with posix_spawnp: empty standard input, both output
// streams read concurrently (so neither pipe can fill up and stall the child).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/pipes_linux.h"
#include "platform/program_runner.h"
#include "platform/text.h"

extern char** environ;

namespace kestrio::platform {

namespace {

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
    // The child's standard input is /dev/null, so a program reading it sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipes were made O_CLOEXEC, but dup2 onto 1 and 2 yields descriptors without that flag,
    // so only these copies survive exec.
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
    // The parent drops its write ends, since while they stay open here read_both_streams would
    // never see end of file.
    out[1].reset();
    err[1].reset();

    ProgramOutput result;
    read_both_streams(out[0].fd, err[0].fd, result.out, result.err);
    int status = 0;
    // A wait interrupted by a signal is retried so the child is reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1, as ProgramOutput documents.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
};

}  // namespace

// A function-local static: one runner, built on the first call and shared by all later callers.
ProgramRunner& system_programs() {
  static SystemPrograms programs;
  return programs;
}

}  // namespace kestrio::platform
