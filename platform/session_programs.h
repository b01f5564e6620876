#pragma once
// Running small programs as the session user (see platform/session_user.h).
// The elevated copy runs as root, but the user's keyring, settings and bus
// refuse root or are not root's at all, so such programs start with the
// session user's ids and a session environment of theirs. When the session
// user is the process's own user (unelevated, or a root start) a program runs
// as the process itself, with the process's environment.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_runner.h"
#include "platform/result.h"
#include "platform/session_user.h"

namespace kestrio::platform {

struct SessionRun {
  // After this the program (and everything in its process group) is killed
  // and the run answers an error.
  std::chrono::milliseconds time_limit{1500};
  // "NAME=value" entries added to the program's environment.
  std::vector<std::string> extra_env;
  // When set, the program run is this open executable file (a copy in memory,
  // platform/program_image.h) and `program` only names it as argv[0]: nothing
  // is looked up on PATH.
  int executable_fd = -1;
};

class SessionPrograms {
 public:
  virtual ~SessionPrograms() = default;
  // Runs `program` (looked up on PATH) with `args`, an empty standard input and
  // both output streams captured. An error text when it could not be started,
  // did not end within the time limit, or the session user is unknown.
  virtual Result<ProgramOutput> run(const std::string& program, const std::vector<std::string>& args,
                                    const SessionRun& options) = 0;
};

// The session user's programs.
SessionPrograms& session_programs();

// Programs run as `user` from a process whose effective uid is `effective_uid`,
// taking the session's variables from `get`.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
std::unique_ptr<SessionPrograms> programs_as(Result<SessionUser> user, std::uint32_t effective_uid, EnvLookup get);

// --- the rules, portable ---------------------------------------------------------------

// Whether a program for `user` needs other ids than the process's.
bool needs_other_user(const SessionUser& user, std::uint32_t effective_uid);

// The environment a program of another session user starts with: HOME, USER
// and LOGNAME of the user; PATH, the session bus, the runtime folder, the
// display, the user's XDG_CONFIG_HOME / XDG_DATA_HOME and the settings backend
// as the process was given them (the relaunch passes them through); nothing
// else of root's environment.
std::vector<std::string> session_environment(const SessionUser& user, const EnvLookup& get);

}  // namespace kestrio::platform
