// The relaunch gate's view of this computer: lstat, statfs and statvfs of
// each entry, access(2) for the session user (this copy's real ids), and the
// group database through NSS.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/relaunch_gate.h"

namespace kestrio::host {

namespace {

// One row of the table: the f_type value statfs reports, the name file_system returns for it, and
// whether that file system's owners and modes are taken as its own.
struct KnownFileSystem {
  std::uint32_t magic;  // statfs's f_type
  const char* name;
  bool keeps_owners;
};

// File systems that keep owners and modes of their own, and the usual ones of
// removable media and networks that do not (or whose owners are another
// computer's word). Any other counts as not keeping them.
constexpr KnownFileSystem kFileSystems[] = {
    {0xEF53, "ext4", true},         {0x58465342, "xfs", true},       {0x9123683E, "btrfs", true},
    {0x01021994, "tmpfs", true},    {0x794C7630, "overlay", true},   {0xF2F52010, "f2fs", true},
    {0x2FC12FC1, "zfs", true},      {0x3153464A, "jfs", true},       {0x52654973, "reiserfs", true},
    {0xCA451A4E, "bcachefs", true}, {0x73717368, "squashfs", true},  {0xE0F5E1E2, "erofs", true},
    {0x858458F6, "ramfs", true},    {0x3434, "nilfs2", true},        {0x4D44, "vfat", false},
    {0x2011BAB0, "exfat", false},   {0x5346544E, "ntfs", false},     {0x7366746E, "ntfs3", false},
    {0x65735546, "fuseblk", false}, {0x9660, "iso9660", false},      {0x15013346, "udf", false},
    {0x482B, "hfsplus", false},     {0x6969, "nfs", false},          {0xFF534D42, "cifs", false},
    {0xFE534D42, "smb2", false},
};

// The strerror message for an errno value; it becomes the failure text of each Result below.
std::string error_text(int error) { return std::strerror(error); }

// The real GateSystem: it holds no state, and system_gate hands out one shared const instance.
class SystemGate final : public GateSystem {
 public:
  Result<std::filesystem::path> real_path(const std::filesystem::path& path) const override {
    std::error_code ec;
    // canonical resolves every symlink and dot part and fails for a path that does not exist; the
    // error_code form reports this instead of throwing.
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return fail(error_text(ec.value()));
    return real;
  }

  Result<GateNode> node(const std::filesystem::path& path) const override {
    struct stat st {};
    // lstat rather than stat, so a symlink reports its own owner and an S_IFLNK mode instead of
    // those of its target.
    if (lstat(path.c_str(), &st) != 0) return fail(error_text(errno));
    return GateNode{.uid = st.st_uid, .gid = st.st_gid, .mode = st.st_mode};
  }

  Result<GateFileSystem> file_system(const std::filesystem::path& path) const override {
    struct statfs fs {};
    struct statvfs vfs {};
    // Both calls are needed: only statfs gives f_type, and only statvfs gives mount flags such as
    // ST_NOSUID. errno comes from whichever call failed.
    if (statfs(path.c_str(), &fs) != 0 || statvfs(path.c_str(), &vfs) != 0) return fail(error_text(errno));
    const auto magic = static_cast<std::uint32_t>(fs.f_type);
    GateFileSystem out{.type = {}, .keeps_owners = false, .nosuid = (vfs.f_flag & ST_NOSUID) != 0};
    for (const auto& known : kFileSystems) {
      if (known.magic == magic) {
        out.type = known.name;
        out.keeps_owners = known.keeps_owners;
        return out;
      }
    }
    // An unknown type is named by its hex value and leaves keeps_owners false. 16 bytes hold "0x",
    // at most eight hex digits of a 32-bit value and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", magic);
    out.type = hex;
    return out;
  }

  bool user_may_write(const std::filesystem::path& path) const override {
    // access(2) checks with the process's real uid and gid, not the effective ones.
    return access(path.c_str(), W_OK) == 0;  // a read-only mount answers EROFS
  }

  std::vector<std::uint32_t> database_groups(std::uint32_t uid) const override {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) buffer.resize(buffer.size() * 2);
    // An unknown uid or a failed lookup gives an empty list.
    if (error != 0 || !found) return {};
    int count = 64;
    std::vector<gid_t> groups;
    for (;;) {
      groups.resize(static_cast<std::size_t>(count));
      const int asked = count;
      // getgrouplist returns -1 when the array is too small and stores the needed size in count;
      // the list it fills includes pw_gid.
      if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) break;
      // If count was not raised, doubling the size asked still makes the next try larger.
      if (count <= asked) count = asked * 2;
    }
    // Shrinks the list to the number of groups actually written.
    groups.resize(static_cast<std::size_t>(count));
    return {groups.begin(), groups.end()};
  }

  std::vector<std::uint32_t> process_groups() const override {
    // The real and effective gid come first, then the supplementary groups, so the same id may
    // appear more than once.
    std::vector<std::uint32_t> out = {getgid(), getegid()};
    // Called with size 0, getgroups only returns how many supplementary groups there are.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<std::size_t>(count));
      const int got = getgroups(count, groups.data());
      // Only the first got entries were filled.
      if (got > 0) out.insert(out.end(), groups.begin(), groups.begin() + got);
    }
    return out;
  }

  std::optional<std::uint32_t> group_named(std::string_view name) const override {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    const std::string text(name);
    int error = 0;
    // The same doubling retry on ERANGE as in database_groups.
    while ((error = getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    // No such group, or a failed lookup, gives nothing.
    if (error != 0 || !found) return std::nullopt;
    return found->gr_gid;
  }
};

}  // namespace

const GateSystem& system_gate() {
  // A function-local static, built once on first use; C++ runs its initialization only once, even
  // across threads.
  static const SystemGate gate;
  return gate;
}

}  // namespace kestrio::host
