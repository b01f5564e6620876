// The parent's ids and environment from /proc: root may read both.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/locale_variables.h"
#include "host/relaunch_environment.h"

// The process's own environment, a NULL-terminated array of NAME=value strings.
extern char** environ;

namespace kestrio::host {

namespace {

#ifdef KESTRIO_AUTOMATION
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

// Reads the "Uid:" line of /proc/<pid>/status, whose first field is the real uid. A file that
// cannot be read, no such line, or a field that is not a number all give nothing, and
// adopts_parent_environment then refuses.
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

bool parent_is_the_named_user() {
  const char* pkexec_uid = std::getenv("PKEXEC_UID");
  return adopts_parent_environment(geteuid(), pkexec_uid ? std::optional<std::string_view>(pkexec_uid) : std::nullopt,
                                   real_uid_of(getppid()));
}

std::string parent_block() {
  // Read as binary to keep the NUL separators; a file that cannot be opened gives an empty block,
  // and so no variables.
  std::ifstream in("/proc/" + std::to_string(getppid()) + "/environ", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void drop_malformed_locale_variables() {
  // Names are collected first and unset after the loop, because unsetenv changes environ while it
  // is being walked.
  std::vector<std::string> dropped;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq);
    if (is_locale_variable(name) && !is_passable_locale_value(name, entry.substr(eq + 1))) dropped.emplace_back(name);
  }
  for (const auto& name : dropped) unsetenv(name.c_str());
}

void adopt_session_environment() {
  if (!parent_is_the_named_user()) return;
  for (const auto& [name, value] : session_variables_from(parent_block(), kAutomation)) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

Variables session_variables() {
  std::string block;
  if (parent_is_the_named_user()) {
    block = parent_block();
  } else {
    // Rebuilds the same NUL-separated form that /proc/<pid>/environ has, so both sources go
    // through one parser.
    for (char** e = environ; *e; ++e) block.append(*e).push_back('\0');
  }
  return session_variables_from(block, kAutomation);
}

}  // namespace kestrio::host
