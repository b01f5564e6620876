#pragma once
// Mains power, the power plan's timeouts and the display scale.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "host/services.h"
#include "platform/result.h"

namespace kestrio::guards {

// Tries the WMI queries, wmic and the battery devices in turn, logging each
// step; false (battery assumed) when none of them finds mains power. With no
// battery at all, a mains supply on line counts as mains power.
bool is_on_ac_power(host::Services& services);
// From the battery devices alone: no battery at all counts as mains power.
Result<bool> win_power_is_on_ac(host::Services& services);

struct PowerSettings {
  std::int32_t ac_sleep_minutes = -1, dc_sleep_minutes = -1;
  std::int32_t ac_displayoff_minutes = -1, dc_displayoff_minutes = -1;
  std::int32_t ac_hibernate_minutes = -1, dc_hibernate_minutes = -1;
};

// The AC and DC index of one setting's block of `powercfg /q` output, -1 where missing.
std::pair<std::int32_t, std::int32_t> parse_power_setting(std::string_view block);
// The sleep, display-off and hibernate blocks of a whole `powercfg /q` output.
PowerSettings power_settings_from_output(std::string_view output);
Result<PowerSettings> win_power_get_settings(host::Services& services);
// The six values as a JSON object, keys in the order of the struct.
std::string power_settings_json_text(const PowerSettings& settings);

}  // namespace kestrio::guards
