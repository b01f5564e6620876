// The parent's ids and environment from /proc: root may read both.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/relaunch_environment.h"

namespace kestrio::host {

namespace {

std::optional<std::uint32_t> real_uid_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    std::uint32_t real = 0;
    if (fields >> real) return real;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void adopt_session_environment() {
  const char* pkexec_uid = std::getenv("PKEXEC_UID");
  const pid_t parent = getppid();
  if (!adopts_parent_environment(geteuid(), pkexec_uid ? std::optional<std::string_view>(pkexec_uid) : std::nullopt,
                                 real_uid_of(parent)))
    return;
  std::ifstream in("/proc/" + std::to_string(parent) + "/environ", std::ios::binary);
  const std::string block{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
#ifdef KESTRIO_AUTOMATION
  const bool automation = true;
#else
  const bool automation = false;
#endif
  for (const auto& [name, value] : session_variables_from(block, automation)) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace kestrio::host
