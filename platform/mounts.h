#pragma once
// The file systems mounted on this computer, as the process sees them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

struct MountEntry {
  std::uint64_t id = 0;      // the kernel's mount id
  std::string mount_point;   // where it is mounted (escapes undone)
  std::string fs_type;       // "ext4", "vfat", "tmpfs", ...
  std::string source;        // the device ("/dev/sdb1") or a pseudo name ("tmpfs")
};

class Mounts {
 public:
  virtual ~Mounts() = default;
  // The current mount table.
  virtual Result<std::vector<MountEntry>> list() const = 0;
  // The id of the mount that holds the file at `path` (symbolic links followed).
  virtual Result<std::uint64_t> mount_id_of(const std::filesystem::path& path) const = 0;
  // Whether the file-system information of `root` can be queried right now.
  virtual bool can_query(const std::filesystem::path& root) const = 0;
};

// Entries of a mountinfo text (one mount per line, see proc(5)); malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The mounts of this process.
Mounts& system_mounts();

}  // namespace kestrio::platform
