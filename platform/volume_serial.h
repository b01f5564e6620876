#pragma once
// A volume's serial number as its own file system records it: read from the
// superblock, for volumes that no device manager (udev) has a record of.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/result.h"

namespace kestrio::platform {

// How many bytes from a volume's start hold every superblock field read here.
inline constexpr std::size_t kSuperblockBytes = 2048;

// The serial in the form blkid and lsblk give it: exFAT and FAT12/16/32
// "1234-ABCD" (upper-case hexadecimal), ext2/3/4 the file-system UUID in lower
// case; nothing when the bytes hold none of these superblocks (or too few bytes).
std::optional<std::string> serial_from_superblock(std::span<const unsigned char> bytes);

// Reads the serial of the volume that holds the running executable.
class VolumeSerials {
 public:
  virtual ~VolumeSerials() = default;
  // The serial; nothing when the volume's file system is none that
  // serial_from_superblock knows; an error text when the device that the
  // mount table names for the executable's mount cannot be read or is not the
  // block device of the executable's file system.
  virtual Result<std::optional<std::string>> read() const = 0;
};

// Opens `device` only when it is a block device whose number is `volume` (the
// device number of a mounted file system, stat's st_dev), never through a
// link; no other file is opened for reading at all (a FIFO is refused, not
// waited on; a character device's driver never runs). Reads nothing but the
// device's first kSuperblockBytes.
Result<std::optional<std::string>> read_volume_serial(const std::string& device, std::uint64_t volume);

// The device number of the file system that holds `path` (stat's st_dev).
Result<std::uint64_t> volume_of(const std::string& path);

// In this process: read_volume_serial for the file system of this process's
// own executable. The device is root's, so this answers only for root.
VolumeSerials& own_volume_serials();
// The program's: in a window process with a supervisor (which runs as root,
// from the same executable), the supervisor's answer; elsewhere own_volume_serials.
VolumeSerials& system_volume_serials();

}  // namespace kestrio::platform
