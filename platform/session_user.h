#pragma once
// The user whose desktop session the program serves. A copy started through
// the elevation prompt runs as root, but the desktop, the keyring, the settings,
// Downloads and the windows in front of the candidate are still that user's:
// everything of the session is reached as this user, never as root.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrio::platform {

struct SessionUser {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string name;
  std::filesystem::path home;
};

// Which uid the session belongs to: after an elevated relaunch (effective uid
// 0) the user pkexec names in PKEXEC_UID, otherwise the real uid. A PKEXEC_UID
// that is not a plain decimal uid is ignored.
std::uint32_t session_uid(std::optional<std::string_view> pkexec_uid, std::uint32_t real_uid,
                          std::uint32_t effective_uid);

// The session user as the password database describes them; an error text
// when the uid has no entry.
Result<SessionUser> lookup_session_user(std::uint32_t uid);

// The session user of the running program, found once (at first use).
const Result<SessionUser>& session_user();

}  // namespace kestrio::platform
