#pragma once
// Which drive the program runs from, whether it is still there, and its serial
// number, which binds the examination lock to the drive.
#include <optional>
#include <string>
#include <string_view>

#include "host/services.h"
#include "platform/result.h"

namespace kestrio::guards {

// The serial answered when no method gives one; the lock treats it as matching any drive.
inline constexpr const char* kUnknownSerial = "UNKNOWN";

struct ExamDrive {
  std::string name;    // how the log lines call it: "E:" or a mount point
  std::string root;    // what is queried to see whether it is present: "E:\" or a mount point
  std::string device;  // the block device behind a mount, when known
};

// How a platform finds the drive of an executable path and reads its serial.
struct DriveRules {
  std::optional<ExamDrive> (*locate)(const host::Services& services, const std::string& exe_path);
  // The serial, or kUnknownSerial after logging that none was found.
  std::string (*serial)(const host::Services& services, const ExamDrive& drive);
};

// Drive letters: the drive is the path's first character and a colon; its
// serial comes from wmic, Get-Volume, Get-Disk and vol, in that order.
const DriveRules& drive_letter_rules();
// Mounts: the drive is the mount that holds the executable; its serial is the
// file-system UUID from lsblk, else the one the volume's superblock records,
// else the device's serial number from lsblk.
const DriveRules& mount_rules();
// The rules of the platform the program was built for.
const DriveRules& platform_drive_rules();

// The serial number of the drive that holds the executable (possibly "UNKNOWN");
// once that drive is gone, the one last read while it was in place.
Result<std::string> get_drive_serial(const host::Services& services, const DriveRules& rules = platform_drive_rules());
// The executable's full path.
Result<std::string> get_current_exe_path(const host::Services& services);
// Whether the drive that holds the executable can still be queried.
Result<bool> is_exam_drive_connected(const host::Services& services, const DriveRules& rules = platform_drive_rules());

}  // namespace kestrio::guards
