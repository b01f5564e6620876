#include "host/relaunch_environment.h"

#include <charconv>

namespace kestrio::host {

namespace {

constexpr std::string_view kSession[] = {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};
constexpr std::string_view kAutomation[] = {"KESTRIO_AUTOMATION", "KESTRIO_TEST_POWER_SUPPLY", "GSETTINGS_BACKEND",
                                            "NO_AT_BRIDGE",       "WEBKIT_DISABLE_COMPOSITING_MODE", "KESTRIO_CONSOLE"};
// Parent's name -> the elevated copy's name.
constexpr std::pair<std::string_view, std::string_view> kAutomationRenamed[] = {
    {"KESTRIO_ELEVATED_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_SERVER"},
    {"KESTRIO_ELEVATED_HOME", "HOME"},
};

bool listed(std::string_view name, const auto& names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> session_variables_from(std::string_view block, bool automation) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!block.empty()) {
    auto end = block.find('\0');
    std::string_view entry = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = entry.substr(0, eq), value = entry.substr(eq + 1);
    if (listed(name, kSession) || (automation && listed(name, kAutomation))) {
      out.emplace_back(name, value);
      continue;
    }
    if (!automation) continue;
    for (auto [from, to] : kAutomationRenamed) {
      if (name == from) out.emplace_back(to, value);
    }
  }
  return out;
}

bool adopts_parent_environment(std::uint32_t effective_uid, std::optional<std::string_view> pkexec_uid,
                               std::optional<std::uint32_t> parent_real_uid) {
  if (effective_uid != 0 || !pkexec_uid || !parent_real_uid || pkexec_uid->empty()) return false;
  std::uint32_t uid = 0;
  auto [end, ec] = std::from_chars(pkexec_uid->data(), pkexec_uid->data() + pkexec_uid->size(), uid);
  if (ec != std::errc{} || end != pkexec_uid->data() + pkexec_uid->size()) return false;
  return uid == *parent_real_uid;
}

}  // namespace kestrio::host
