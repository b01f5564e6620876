/*
 * Answers the power questions for the command table: whether the computer runs on mains, and what
 * the power plan's sleep, display-off and hibernate timeouts are, with each answer rendered as
 * JSON. The mains check runs external programs through services.programs in a fixed order and then
 * falls back to services.batteries, writing each step to the system log in Polish. The
 * battery-only check reads services.batteries alone. The timeouts come from one run of powercfg
 * /q: its text is cut into per-setting blocks by English or Polish labels, and the AC and DC index
 * lines of each block are read. register_power_commands exposes these, and the display scale, as
 * named commands.
 */
#include "guards/power_commands.h"

#include <vector>

#include "guards/display_scale.h"
#include "guards/window_powershell.h"
#include "host/command_registry.h"
#include "host/command_table.h"
#include "platform/text.h"

namespace kestrio::guards {

namespace {

// Compares byte by byte after folding only A-Z to lower case, so different lengths never match and
// non-ASCII bytes must be equal; "TRUE" matches "true", "truex" does not.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Charging and full batteries mean mains is connected; discharging, empty and unknown states do
// not.
bool counts_as_mains(platform::BatteryState state) {
  return state == platform::BatteryState::charging || state == platform::BatteryState::full;
}

// Lines split at line feeds, a carriage return before each removed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    // The last piece runs to the end of the text, so a trailing line feed yields a final empty
    // line and an empty text yields one empty line; "a\r\nb\n" gives "a", "b", "".
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only one carriage return, the one right before the line feed, is removed.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Each method either returns true through mains(), which logs the success line, or passes on to
// the next; no method concludes battery on its own, so only the final fallback returns false.
bool is_on_ac_power(host::Services& services) {
  auto log = [&](std::string_view line) { services.logs.write_sys_log(line); };
  auto mains = [&] {
    log("[INFO] ✓ Komputer zasilany z sieci (AC power)");
    return true;
  };
  log("[INFO] Sprawdzam zasilanie komputera...");
  log("[INFO] Uruchamiam polecenie PowerShell w celu sprawdzenia statusu zasilania...");

  auto first = services.programs.run(
      "powershell", {"-NoProfile", "-Command",
                     "(Get-WmiObject -Class BatteryStatus -Namespace root\\wmi -ErrorAction SilentlyContinue).PowerOnline"});
  // A start failure and a non-zero exit log different lines; an exit of 0 with output other than a
  // trimmed, case-folded "true" moves on without a line, so "True\r\n" counts and "False" does
  // not.
  if (!first) {
    log("[INFO] Metodą 1 nie udało się sprawdzić zasilania, przechodzę do metody 2...");
  } else if (first->exit_code != 0) {
    log("[INFO] Sprawdzenie zasilania metodą 1 nie powiodło się, próbuję metodę 2...");
  } else if (ascii_iequals(trim(utf8_lossy(first->out)), "true")) {
    return mains();
  }

  log("[INFO] Sprawdzam zasilanie - metoda 2...");
  auto second = services.programs.run(
      "powershell",
      {"-NoProfile", "-Command", "(Get-WmiObject -Class Win32_Battery -ErrorAction SilentlyContinue).BatteryStatus"});
  if (!second) {
    log("[INFO] Metoda 2 niedostępna, próbuję WMIC...");
  } else if (second->exit_code != 0) {
    log("[INFO] Metoda 2 nie powiodła się, próbuję metodę 3 (WMIC)...");
  } else {
    std::string status = utf8_lossy(second->out);
    std::string_view trimmed = trim(status);
    // Only a whole trimmed output of "2" or "3" counts, so a list such as "2\n2" from two
    // batteries does not.
    if (trimmed == "2" || trimmed == "3") return mains();
  }

  log("[INFO] Sprawdzam zasilanie - metoda WMIC...");
  auto third = services.programs.run("wmic", {"path", "win32_battery", "get", "BatteryStatus"});
  if (!third || third->exit_code != 0) {
    log("[INFO] WMIC niedostępny, próbuję bibliotekę systemową...");
  } else {
    std::string out = utf8_lossy(third->out);
    // Unlike method 2, any '2' or '3' anywhere in the output counts, header line included;
    // "BatteryStatus\r\n1\r\n" has none and passes on.
    if (out.find_first_of("23") != std::string::npos) return mains();
  }

  log("[INFO] Sprawdzam zasilanie - ostatnia metoda (biblioteka systemowa)...");
  // A failed open logs one more line and then falls through to the battery assumption.
  if (!services.batteries.open()) {
    log("[INFO] Nie udało się sprawdzić zasilania.");
  } else if (auto list = services.batteries.batteries()) {
    for (const auto& battery : *list) {
      // Unreadable entries are skipped rather than ending the search, so {discharging, error,
      // full} still finds mains.
      if (battery && counts_as_mains(*battery)) return mains();
    }
    // A computer without a battery (a desktop computer) runs on mains when its
    // mains supply says it is on line.
    if (list->empty() && services.batteries.mains_online()) return mains();
  }

  log("[INFO] Nie można określić zasilania - zakładam, że komputer pracuje na baterii.");
  return false;
}

// Unlike is_on_ac_power, the first unreadable battery fails the whole call unless a charging or
// full one came before it; a discharging battery makes the answer false, while empty or unknown
// ones leave it true, as does an empty list.
Result<bool> win_power_is_on_ac(host::Services& services) {
  auto list = services.batteries.batteries();
  if (!list) return fail(list.error());
  bool on_ac = true;
  for (const auto& battery : *list) {
    if (!battery) return fail(battery.error());
    if (counts_as_mains(*battery)) return true;
    if (*battery == platform::BatteryState::discharging) on_ac = false;
  }
  return on_ac;
}

std::pair<std::int32_t, std::int32_t> parse_power_setting(std::string_view block) {
  struct Label {
    std::string_view text;
    bool ac;
  };
  static constexpr Label labels[] = {
      {"AC Power Setting Index:", true},
      {"DC Power Setting Index:", false},
      {"Indeks ustawień zasilania prądu przemiennego (AC):", true},
      {"Indeks ustawień zasilania prądu stałego (DC):", false},
  };
  std::int32_t ac = -1, dc = -1;
  for (auto raw : split_lines(block)) {
    std::string_view line = trim(raw);
    // Lines shorter than the English labels (23 characters) cannot start with any label, so they
    // are skipped.
    if (line.size() < 23) continue;
    for (const auto& label : labels) {
      // The label must open the trimmed line, so "Current AC Power Setting Index: 900" is ignored.
      if (!line.starts_with(label.text)) continue;
      auto number = parse_u32(trim(line.substr(label.text.size())));
      // The unsigned value is cast to int32, so 4294967295 becomes -1 and 2147483648 the smallest
      // int32; text that parse_u32 rejects gives -1. A later line with the same label overwrites
      // an earlier one, a rejected value included.
      std::int32_t value = number ? static_cast<std::int32_t>(*number) : -1;
      (label.ac ? ac : dc) = value;
      break;
    }
  }
  return {ac, dc};
}

// A line naming one of the three settings, in English or Polish, makes that setting's block
// current; the lines that follow are appended to it, each with a line feed, until another
// setting's line appears. Lines before the first setting are dropped, and the setting lines
// themselves are not appended.
PowerSettings power_settings_from_output(std::string_view output) {
  std::string sleep, hibernate, display;
  std::string* current = nullptr;
  for (auto line : split_lines(output)) {
    std::string_view t = trim(line);
    if (contains(t, "Sleep after") || contains(t, "Uśpienie po")) {
      current = &sleep;
    } else if (contains(t, "Hibernate after") || contains(t, "Hibernacja po")) {
      current = &hibernate;
    } else if (contains(t, "Turn off display after") || contains(t, "Wyłącz ekran po")) {
      current = &display;
    } else if (current) {
      current->append(line);
      current->push_back('\n');
    }
  }
  PowerSettings s;
  // A setting whose label never appeared leaves an empty block, which parses to -1 for both AC and
  // DC.
  std::tie(s.ac_sleep_minutes, s.dc_sleep_minutes) = parse_power_setting(sleep);
  std::tie(s.ac_displayoff_minutes, s.dc_displayoff_minutes) = parse_power_setting(display);
  std::tie(s.ac_hibernate_minutes, s.dc_hibernate_minutes) = parse_power_setting(hibernate);
  return s;
}

// Any output of a started run is parsed whatever its exit code; only a start failure becomes an
// error, prefixed with a Polish message.
Result<PowerSettings> win_power_get_settings(host::Services& services) {
  auto run = services.programs.run("powercfg", {"/q"});
  if (!run) return fail("Nie mogę uruchomić powercfg: " + run.error());
  return power_settings_from_output(utf8_lossy(run->out));
}

std::string power_settings_json_text(const PowerSettings& s) {
  // Keys and integer values need no escaping, so the object is assembled by string concatenation;
  // values never found appear as -1.
  auto pair = [](const char* key, std::int32_t value) { return std::string("\"") + key + "\":" + std::to_string(value); };
  return "{" + pair("ac_sleep_minutes", s.ac_sleep_minutes) + "," + pair("dc_sleep_minutes", s.dc_sleep_minutes) +
         "," + pair("ac_displayoff_minutes", s.ac_displayoff_minutes) + "," +
         pair("dc_displayoff_minutes", s.dc_displayoff_minutes) + "," +
         pair("ac_hibernate_minutes", s.ac_hibernate_minutes) + "," +
         pair("dc_hibernate_minutes", s.dc_hibernate_minutes) + "}";
}

}  // namespace kestrio::guards

namespace kestrio::host {

// is_on_ac_power always yields a boolean, while the other three pass on their Result's error; the
// two add_json_text commands return JSON text that has already been built.
void register_power_commands(CommandTable& table) {
  table.add("is_on_ac_power", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return guards::is_on_ac_power(c.services);
  });
  table.add("win_power_is_on_ac", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    auto on_ac = guards::win_power_is_on_ac(c.services);
    if (!on_ac) return fail(on_ac.error());
    return *on_ac;
  });
  table.add_json_text("win_power_get_settings", [](const CommandArgs&, CallContext& c) -> Result<std::string> {
    auto settings = guards::win_power_get_settings(c.services);
    if (!settings) return fail(settings.error());
    return guards::power_settings_json_text(*settings);
  });
  table.add_json_text("check_windows_display_scale", [](const CommandArgs&, CallContext& c) -> Result<std::string> {
    auto scale = guards::check_windows_display_scale(c.services);
    if (!scale) return fail(scale.error());
    return guards::display_scale_json_text(*scale);
  });
}

}  // namespace kestrio::host
