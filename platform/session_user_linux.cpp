// The session user from the password database.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/session_user.h"
#include "platform/text.h"

namespace kestrio::platform {

Result<SessionUser> lookup_session_user(std::uint32_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  // Starts with 16 KiB and doubles the buffer while getpwuid_r reports ERANGE. Any other error
  // code becomes its text, and a success with no entry becomes the no-user error.
  while ((rc = getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (rc != 0) return fail(os_error_text(rc));
  if (!found) return fail("no user with uid " + std::to_string(uid));
  // A null name or home becomes an empty string; both are copied out before the buffer is freed.
  return SessionUser{uid, static_cast<std::uint32_t>(entry.pw_gid), entry.pw_name ? entry.pw_name : "",
                     entry.pw_dir ? entry.pw_dir : ""};
}

const Result<SessionUser>& session_user() {
  // Computed once on first call, and a failed lookup is kept and returned to every later call.
  static const Result<SessionUser> user = [] {
    const char* pkexec = std::getenv("PKEXEC_UID");
    std::optional<std::string_view> named;
    if (pkexec) named = pkexec;
    return lookup_session_user(session_uid(named, static_cast<std::uint32_t>(getuid()),
                                           static_cast<std::uint32_t>(geteuid())));
  }();
  return user;
}

}  // namespace kestrio::platform
