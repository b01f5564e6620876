// The mount table from /proc/self/mountinfo; mount ids from statx.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/mounts.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

class SystemMounts final : public Mounts {
 public:
  Result<std::vector<MountEntry>> list() const override {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return fail(os_error_text(errno));
    std::stringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
  }

  Result<std::uint64_t> mount_id_of(const std::filesystem::path& path) const override {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) != 0) return fail(os_error_text(errno));
    if (!(info.stx_mask & STATX_MNT_ID)) return fail(os_error_text(ENOTSUP));
    return static_cast<std::uint64_t>(info.stx_mnt_id);
  }

  bool can_query(const std::filesystem::path& root) const override {
    struct statvfs info {};
    return statvfs(root.c_str(), &info) == 0;
  }
};

}  // namespace

Mounts& system_mounts() {
  static SystemMounts mounts;
  return mounts;
}

}  // namespace kestrio::platform
