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
#include "platform/own_image.h"
#include "platform/own_session.h"
#include "platform/session_user.h"
#include "platform/start_state.h"

namespace {

// Whether this process is root serving a desktop user who is not root: the
// supervisor of that user's start (host/supervisor.h).
bool is_supervisor() {
  const char* pkexec = std::getenv("PKEXEC_UID");
  const auto session = kestrio::platform::session_uid(pkexec ? std::optional<std::string_view>(pkexec) : std::nullopt,
                                                      static_cast<std::uint32_t>(getuid()),
                                                      static_cast<std::uint32_t>(geteuid()));
  return kestrio::host::runs_as_supervisor(static_cast<std::uint32_t>(geteuid()), session);
}

// The program goes on where its file could not be kept in memory; only a
// drive pulled while it runs may then end it.
void warn_if_read_from_drive(const kestrio::Status& image) {
  if (!image) kestrio::platform::system_console().err("[WARN] " + image.error() + "\n");
}

// A root copy serving a user who is not root supervises the window process it
// starts as that user (host/supervisor.h); anything else is one process.
int run_program(bool supervisor, const kestrio::Status& image) {
  kestrio::host::drop_malformed_locale_variables();
  if (supervisor) {
    // Root opens nothing through the standard streams the user handed it.
    kestrio::platform::keep_console_as_inherited();
    warn_if_read_from_drive(image);
    const auto& user = kestrio::platform::session_user();
    if (!user) {
      std::cerr << "[ERROR] " << user.error() << "\n";
      return 1;
    }
    return kestrio::host::run_supervisor(*user, [] { return kestrio::host::run_app(); });
  }
  kestrio::platform::make_console_best_effort();
  warn_if_read_from_drive(image);
  // Root for root through pkexec: its own parent's display and bus.
  kestrio::host::adopt_session_environment();
  return kestrio::host::run_app();
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (argc >= 2 && std::strcmp(argv[1], kestrio::guards::kCredentialHelperFlag) == 0) {
    // The helper is the session user's own: root started for another user
    // (pkexec, where a rule lets this path run as root) does no store work.
    if (is_supervisor()) {
      std::fputs("the credential helper runs as the session user, never as root for another user\n", stderr);
      code = 1;
    } else {
      code = kestrio::guards::run_credential_helper(argc - 2, argv + 2);
    }
  } else {
    // Root's process takes nothing of the state the user started it in
    // (limits, signals, umask, nice value, folder, descriptors), its relay
    // neither. Then a session of its own (platform/own_session.h): the
    // terminal it was started from reaches none of its processes. Then, for
    // the first copy, the supervisor, the window process it forks and a root
    // start for root alike: a console that is closed or not read never ends
    // or stalls any of them (run_program makes it so for each). (The helper's
    // output is its answer to the window process, which reads it whole.)
    const bool supervisor = is_supervisor();
    if (supervisor) kestrio::platform::take_known_start_state();
    // Before any thread: nothing of the program is read from its drive later
    // (platform/own_image.h), in root's process and the window process alike.
    const auto image = kestrio::platform::keep_own_image_in_memory();
    kestrio::platform::take_own_session();
    code = run_program(supervisor, image);
  }
  // The guard threads are detached and never told to stop: end the process
  // here rather than run static destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}
