/*
 * Maps a battery's flag bits to one state, first match winning in the order charging, critical,
 * discharging, on line; for example, charging | critical gives charging.
 */
#include "platform/power_supply.h"

namespace kestrio::platform {

BatteryState battery_state_from_flags(unsigned flags) {
  if (flags & battery_charging) return BatteryState::charging;
  if (flags & battery_critical) return BatteryState::empty;
  if (flags & battery_discharging) return BatteryState::discharging;
  if (flags & battery_power_on_line) return BatteryState::full;
  return BatteryState::unknown;
}

}  // namespace kestrio::platform
