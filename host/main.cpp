#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "guards/credential_helper.h"
#include "host/app.h"
#include "host/relaunch_environment.h"
#include "host/supervisor.h"
#include "platform/console.h"
#include "platform/own_session.h"
#include "platform/session_user.h"

namespace {

// A root copy serving a user who is not root supervises the window process it
// starts as that user (host/supervisor.h); anything else is one process.
int run_program() {
  kestrio::host::drop_malformed_locale_variables();
  const char* pkexec = std::getenv("PKEXEC_UID");
  const auto session = kestrio::platform::session_uid(pkexec ? std::optional<std::string_view>(pkexec) : std::nullopt,
                                                      static_cast<std::uint32_t>(getuid()),
                                                      static_cast<std::uint32_t>(geteuid()));
  if (kestrio::host::runs_as_supervisor(static_cast<std::uint32_t>(geteuid()), session)) {
    const auto& user = kestrio::platform::session_user();
    if (!user) {
      std::cerr << "[ERROR] " << user.error() << "\n";
      return 1;
    }
    return kestrio::host::run_supervisor(*user, [] { return kestrio::host::run_app(); });
  }
  // Root for root through pkexec: its own parent's display and bus.
  kestrio::host::adopt_session_environment();
  return kestrio::host::run_app();
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (argc >= 2 && std::strcmp(argv[1], kestrio::guards::kCredentialHelperFlag) == 0) {
    code = kestrio::guards::run_credential_helper(argc - 2, argv + 2);
  } else {
    // A session of its own before anything else (platform/own_session.h): the
    // terminal it was started from reaches none of its processes. Then, for
    // the first copy, the supervisor, the window process it forks and a root
    // start for root alike: a console that is closed or not read never ends
    // or stalls any of them. (The helper's output is its answer to the window
    // process, which reads it whole.)
    kestrio::platform::take_own_session();
    kestrio::platform::make_console_best_effort();
    code = run_program();
  }
  // The guard threads are detached and never told to stop: end the process
  // here rather than run static destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}
