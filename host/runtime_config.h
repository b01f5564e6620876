#pragma once
// The effective configuration, built anew from the configuration file on every use.
#include <string>
#include <vector>

namespace kestrio::host {

struct Services;

struct BlockedAppRule {
  std::string name;
  std::vector<std::string> process_contains;
  std::vector<std::string> title_contains;
  std::vector<std::string> path_contains;
};

struct RuntimeConfig {
  std::string admin_password;
  std::string secret_exit_password;
  std::vector<BlockedAppRule> blocked_apps;
  bool blokapp = false;
};

// Finds, reads and parses the configuration file with the defaults applied; never fails.
RuntimeConfig load_runtime_config(const Services& services);

}  // namespace kestrio::host
