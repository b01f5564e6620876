#pragma once
// Whether the first copy may ask for the elevated relaunch at all. pkexec
// runs as root whatever file its path names, so the program asks only where
// that gives nobody root who did not have it already:
//   - the session user is an administrator (a member of `sudo`, `wheel` or
//     `admin` in the group database, the groups polkit's rules name as
//     administrators): they could run anything as root anyway; or
//   - the copy cannot be changed by the session user: the executable and
//     every folder above it up to `/` belong to another user (root or
//     anyone but the session user), none can be written by the session user
//     (no group write for a group of theirs, no write for others, unless the
//     folder is root's and sticky, as /tmp is, where nobody may replace what
//     is not theirs), and each lies on a file system that keeps owners and
//     modes and is trusted with them (not mounted nosuid, as removable
//     media are mounted for the desktop's user).
// Decided on the resolved real path, which is also what pkexec is given: a
// link on the way is judged by where it leads, and once every folder of that
// path is out of the user's reach, nothing on it can change before pkexec
// opens it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrio::host {

// One entry of the path, as lstat tells it.
struct GateNode {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t mode = 0;  // st_mode: the type and the permission bits
};

// The file system that holds an entry.
struct GateFileSystem {
  std::string type;           // its name, for the log ("ext4", "fuseblk", ...)
  bool keeps_owners = false;  // keeps owners and modes of its own (not FAT, exFAT, NTFS, FUSE, ...)
  bool nosuid = false;        // mounted without trust in its set-user-ID files
};

class GateSystem {
 public:
  virtual ~GateSystem() = default;
  // The path with every link resolved.
  virtual Result<std::filesystem::path> real_path(const std::filesystem::path& path) const = 0;
  // The entry itself, a link not followed.
  virtual Result<GateNode> node(const std::filesystem::path& path) const = 0;
  virtual Result<GateFileSystem> file_system(const std::filesystem::path& path) const = 0;
  // Whether the session user, who runs this copy, may write the entry by the
  // kernel's own rules (access lists included).
  virtual bool user_may_write(const std::filesystem::path& path) const = 0;
  // The groups of a user in the group database, the primary one included.
  virtual std::vector<std::uint32_t> database_groups(std::uint32_t uid) const = 0;
  // The groups this process runs with (the session user's, as started).
  virtual std::vector<std::uint32_t> process_groups() const = 0;
  virtual std::optional<std::uint32_t> group_named(std::string_view name) const = 0;
};

struct RelaunchGate {
  enum class Verdict { administrator, unchangeable, changeable };
  Verdict verdict = Verdict::changeable;
  // The path to give pkexec (the executable's resolved real path), or, when
  // the copy is changeable, the entry that the user could change.
  std::filesystem::path path;
  std::string reason;  // why that entry counts as changeable (Polish, for the log)
  bool allowed() const { return verdict != Verdict::changeable; }
};

// The decision for the executable at `exe` and the session user `uid`.
RelaunchGate decide_relaunch(const std::filesystem::path& exe, std::uint32_t uid, const GateSystem& system);

// The system log's line for a refused relaunch.
std::string relaunch_gate_log_line(const RelaunchGate& gate);

// The real file systems and groups of this computer.
const GateSystem& system_gate();

}  // namespace kestrio::host
