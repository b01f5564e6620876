// Batteries from the kernel's power-supply class: each supply is a folder with
// one small text file per attribute (type, status, online, present...).

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_text.h"
#include "platform/power_supply.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

namespace fs = std::filesystem;

// The text is made valid UTF-8 and trimmed, so the newline a sysfs attribute file ends with does
// not take part in comparisons.
Result<std::string> read_attribute(const fs::path& file) {
  auto text = read_file_text(file);
  if (!text) return text;
  return std::string(trim(utf8_lossy(*text)));
}

// A missing or unreadable attribute becomes "", which matches none of the values the callers
// compare against.
std::string attribute_or_empty(const fs::path& file) { return read_attribute(file).value_or(""); }

class PowerSupplyBatteries final : public Batteries {
 public:
  explicit PowerSupplyBatteries(fs::path root) : root_(std::move(root)) {}

  Status open() override {
    std::error_code ec;
    // is_directory can be false with no error code (the path exists but is a file); ENOTDIR then
    // gives the message a reason.
    if (!fs::is_directory(root_, ec))
      return fail("Brak informacji o zasilaniu w " + root_.string() + ": " +
                  os_error_text(ec ? ec.value() : ENOTDIR));
    return {};
  }

  Result<std::vector<Result<BatteryState>>> batteries() override {
    // The folders are listed once, and the mains check uses that same list for every battery.
    auto supplies = list_supplies();
    if (!supplies) return fail(supplies.error());

    // A mains adapter on line is what the battery's on-line flag reports.
    const bool mains_on_line = any_mains_online(*supplies);

    std::vector<Result<BatteryState>> out;
    for (const auto& supply : *supplies) {
      if (attribute_or_empty(supply / "type") != "Battery") continue;
      // Only a present file holding exactly "0" hides a battery; a battery without that file
      // counts as present.
      if (attribute_or_empty(supply / "present") == "0") continue;
      auto status = read_attribute(supply / "status");
      // A battery without a readable status gets an error entry of its own, naming its folder, and
      // the other batteries are still read.
      if (!status) {
        out.push_back(fail("Nie udało się odczytać stanu baterii " + supply.filename().string() + ": " +
                           status.error()));
        continue;
      }
      unsigned flags = 0;
      if (*status == "Charging") flags |= battery_charging;
      if (*status == "Discharging") flags |= battery_discharging;
      // Mains on line sets the on-line flag on every battery. An "Unknown" status then reads as
      // full, while "Discharging" still wins because discharging is tested before on line.
      if (*status == "Full" || *status == "Not charging" || mains_on_line) flags |= battery_power_on_line;
      // Critical only adds its flag: a critical battery that is charging still reads as charging.
      if (attribute_or_empty(supply / "capacity_level") == "Critical") flags |= battery_critical;
      out.push_back(battery_state_from_flags(flags));
    }
    return out;
  }

  bool mains_online() override {
    auto supplies = list_supplies();
    return supplies && any_mains_online(*supplies);
  }

 private:
  Result<std::vector<fs::path>> list_supplies() const {
    std::error_code ec;
    fs::directory_iterator it(root_, ec);
    // Failing to open the root, or failing at any later step of the iteration, fails the whole
    // listing, not single batteries.
    if (ec) return fail("Nie udało się wyliczyć baterii: " + os_error_text(ec.value()));
    std::vector<fs::path> supplies;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail("Nie udało się wyliczyć baterii: " + os_error_text(ec.value()));
      supplies.push_back(it->path());
    }
    // directory_iterator gives no fixed order. Sorting the paths gives name order: BAT0, BAT1,
    // BAT2.
    std::sort(supplies.begin(), supplies.end());
    return supplies;
  }

  static bool any_mains_online(const std::vector<fs::path>& supplies) {
    for (const auto& supply : supplies) {
      // A supply counts only when its type is exactly "Mains" and online is exactly "1".
      if (attribute_or_empty(supply / "type") == "Mains" && attribute_or_empty(supply / "online") == "1") return true;
    }
    return false;
  }

  fs::path root_;
};

}  // namespace

std::unique_ptr<Batteries> power_supply_batteries(std::filesystem::path root) {
  return std::make_unique<PowerSupplyBatteries>(std::move(root));
}

Batteries& system_batteries() {
  // The root is read once, on the first call; later changes to the environment do not move it.
  static auto batteries = power_supply_batteries(system_power_supply_root());
  return *batteries;
}

std::filesystem::path system_power_supply_root() {
#ifdef KESTRIO_AUTOMATION
  // The test build's end-to-end tests give the program a power supply of their own.
  if (const char* root = std::getenv("KESTRIO_TEST_POWER_SUPPLY"); root && *root) return root;
#endif
  return "/sys/class/power_supply";
}

}  // namespace kestrio::platform
