/*
 * Turns a NUL-separated environment block into the window process's variables and checks the
 * conditions around it. session_variables_from keeps passable language variables, the fixed
 * session names and, with automation, the switches and the renamed inspector address.
 * window_environment refuses a missing or non-local DISPLAY, then puts the user's four variables
 * first and appends the rest.
 */
#include "host/relaunch_environment.h"

#include <algorithm>
#include <charconv>

#include "host/locale_variables.h"

namespace kestrio::host {

namespace {

constexpr std::string_view kSession[] = {"DISPLAY",         "XAUTHORITY",    "DBUS_SESSION_BUS_ADDRESS",
                                         "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                         "XDG_CACHE_HOME"};
constexpr std::string_view kAutomation[] = {"KESTRIO_AUTOMATION", "KESTRIO_TEST_POWER_SUPPLY", "GSETTINGS_BACKEND",
                                            "NO_AT_BRIDGE",       "WEBKIT_DISABLE_COMPOSITING_MODE", "KESTRIO_CONSOLE"};
// Parent's name -> the window process's name.
constexpr std::pair<std::string_view, std::string_view> kAutomationRenamed[] = {
    {"KESTRIO_ELEVATED_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_SERVER"},
};

// Linear scan of one of the fixed name arrays above; `auto` lets it take arrays of either length.
bool listed(std::string_view name, const auto& names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

bool is_number(std::string_view text) {
  // Empty text is not a number, so ":" and ":1." fail in is_local_display.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Variables session_variables_from(std::string_view block, bool automation) {
  Variables out;
  while (!block.empty()) {
    auto end = block.find('\0');
    std::string_view entry = block.substr(0, end);
    // The last entry need not end in NUL: npos then empties the block, so the loop stops after it.
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
    auto eq = entry.find('=');
    // Entries with no '=' such as "NOEQUALS", or with an empty name such as "=odd", are skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = entry.substr(0, eq), value = entry.substr(eq + 1);
    if (is_locale_variable(name)) {
      if (is_passable_locale_value(name, value)) out.emplace_back(name, value);
      continue;
    }
    if (listed(name, kSession) || (automation && listed(name, kAutomation))) {
      out.emplace_back(name, value);
      continue;
    }
    if (!automation) continue;
    // Only the renamed name is emitted, so a WEBKIT_INSPECTOR_SERVER already in the block is never
    // taken.
    for (auto [from, to] : kAutomationRenamed) {
      if (name == from) out.emplace_back(to, value);
    }
  }
  return out;
}

bool adopts_parent_environment(std::uint32_t effective_uid, std::optional<std::string_view> pkexec_uid,
                               std::optional<std::uint32_t> parent_real_uid) {
  // An empty PKEXEC_UID counts as absent; any missing piece means no adoption.
  if (effective_uid != 0 || !pkexec_uid || !parent_real_uid || pkexec_uid->empty()) return false;
  std::uint32_t uid = 0;
  auto [end, ec] = std::from_chars(pkexec_uid->data(), pkexec_uid->data() + pkexec_uid->size(), uid);
  // from_chars accepts no sign or space, and the whole text must be consumed, so "1000x" and
  // "-1000" fail, as does a value too large for uint32.
  if (ec != std::errc{} || end != pkexec_uid->data() + pkexec_uid->size()) return false;
  return uid == *parent_real_uid;
}

bool is_local_display(std::string_view display) {
  if (!display.starts_with(':')) return false;
  display.remove_prefix(1);
  auto dot = display.find('.');
  if (dot == std::string_view::npos) return is_number(display);
  // ":10.3" splits at the first dot into "10" and "3"; ":1.0.0" fails because "0.0" still holds a
  // dot.
  return is_number(display.substr(0, dot)) && is_number(display.substr(dot + 1));
}

Result<Variables> window_environment(const Variables& session, const platform::SessionUser& user,
                                               std::string_view search_path) {
  auto display = std::ranges::find(session, std::string_view("DISPLAY"), [](const auto& v) { return v.first; });
  if (display == session.end()) return fail("Brak ekranu sesji (zmienna DISPLAY nie jest ustawiona)");
  if (!is_local_display(display->second))
    return fail("Ekran sesji nie jest lokalny (DISPLAY=" + display->second +
                          "); dozwolony jest tylko ekran tego komputera :N lub :N.S");
  Variables env{{"HOME", user.home.string()}, {"USER", user.name}, {"LOGNAME", user.name},
                {"PATH", std::string(search_path)}};
  for (const auto& v : session) {
    // The four fixed variables come first and win: a session HOME of "/root" is dropped. Among
    // duplicate session names, the first is kept.
    if (std::ranges::none_of(env, [&](const auto& e) { return e.first == v.first; })) env.push_back(v);
  }
  return env;
}

}  // namespace kestrio::host
