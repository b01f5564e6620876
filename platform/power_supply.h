#pragma once
// The machine's batteries and mains adapters (/sys/class/power_supply on Linux).
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

enum class BatteryState { unknown, charging, discharging, empty, full };

// The power-state flags a battery reports and the state they mean, tested in
// this order: charging, critical (empty), discharging, on line (full).
inline constexpr unsigned battery_power_on_line = 0x1, battery_discharging = 0x2, battery_charging = 0x4,
                          battery_critical = 0x8;
BatteryState battery_state_from_flags(unsigned flags);

class Batteries {
 public:
  virtual ~Batteries() = default;
  // Whether the battery information can be reached at all.
  virtual Status open() = 0;
  // Each present battery, in enumeration order, with its state or the reason
  // it could not be queried; an error when the enumeration cannot start.
  virtual Result<std::vector<Result<BatteryState>>> batteries() = 0;
  // Whether a mains adapter reports that it supplies power; false where none
  // is known.
  virtual bool mains_online() = 0;
};

// Batteries and mains adapters under `root`, laid out like /sys/class/power_supply.
std::unique_ptr<Batteries> power_supply_batteries(std::filesystem::path root);
Batteries& system_batteries();
// Where the system's power supplies are listed.
std::filesystem::path system_power_supply_root();

}  // namespace kestrio::platform
