#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guards/credential_helper.h"
#include "host/app.h"
#include "platform/session_programs.h"
#include "platform/session_user.h"

namespace {

// An elevated copy started without XAUTHORITY would look for root's authority
// file and could not open the session user's display: use theirs. Set before
// anything opens the display.
void use_session_xauthority() {
  const auto& user = kestrio::platform::session_user();
  if (!user) return;
  auto file = kestrio::platform::default_xauthority(
      *user, static_cast<std::uint32_t>(geteuid()), [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      });
  if (file) setenv("XAUTHORITY", file->c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (argc >= 2 && std::strcmp(argv[1], kestrio::guards::kCredentialHelperFlag) == 0) {
    code = kestrio::guards::run_credential_helper(argc - 2, argv + 2);
  } else {
    use_session_xauthority();
    code = kestrio::host::run_app();
  }
  // The guard threads are detached and never told to stop: end the process
  // here rather than run static destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}
