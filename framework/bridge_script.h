#pragma once
// The script that the host injects into the top frame of the embedded page
// before any of the page's own scripts run.
#include <string>

namespace kestrio::framework {

// `key` is the per-run invoke key; `handler` the script message handler's name.
std::string bridge_script(const std::string& key, const std::string& handler);

}  // namespace kestrio::framework
