/*
 * Portable rules for running programs as a session user: ids change only when the user's uid
 * differs from the effective uid, and such a program gets an environment built from scratch.
 */
#include "platform/session_programs.h"

namespace kestrio::platform {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Variables of the user's session that reach the program unchanged when given.
constexpr const char* kPassedThrough[] = {
    "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "GSETTINGS_BACKEND",
};

}  // namespace

bool needs_other_user(const SessionUser& user, std::uint32_t effective_uid) { return user.uid != effective_uid; }

std::vector<std::string> session_environment(const SessionUser& user, const EnvLookup& get) {
  std::vector<std::string> env;
  env.push_back("HOME=" + user.home.string());
  env.push_back("USER=" + user.name);
  env.push_back("LOGNAME=" + user.name);
  auto path = get("PATH");
  // An unset or empty PATH falls back to the fixed default.
  env.push_back("PATH=" + (path && !path->empty() ? *path : std::string(kDefaultPath)));
  for (const char* name : kPassedThrough) {
    // Absent variables are left out, but a set empty value is still passed.
    if (auto value = get(name)) env.push_back(std::string(name) + "=" + *value);
  }
  return env;
}

}  // namespace kestrio::platform
