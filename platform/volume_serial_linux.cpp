// The superblock of the block device behind the executable's mount. The mount
// table's source is only a name: whoever mounted the volume chose it (a FUSE
// file system may name any file), so only a block device is opened, and only
// the one that holds the executable's file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/mounts.h"
#include "platform/supervisor_channel.h"
#include "platform/text.h"
#include "platform/volume_serial.h"

namespace kestrio::platform {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr const char* kOwnExecutable = "/proc/self/exe";

// The source that this process's mount table names for the mount of its own executable.
Result<std::string> own_device() {
  auto& mounts = system_mounts();
  auto id = mounts.mount_id_of(kOwnExecutable);
  if (!id) return fail(id.error());
  auto table = mounts.list();
  if (!table) return fail(table.error());
  for (const auto& entry : *table) {
    if (entry.id == *id) return entry.source;
  }
  return fail(os_error_text(ENOENT));
}

class OwnVolumeSerials final : public VolumeSerials {
 public:
  Result<std::optional<std::string>> read() const override {
    auto volume = volume_of(kOwnExecutable);
    if (!volume) return fail(volume.error());
    auto device = own_device();
    if (!device) return fail(device.error());
    return read_volume_serial(*device, *volume);
  }
};

// The window process of a supervisor runs as the session user, who may not
// read the device: the supervisor reads it, from the same executable.
class AskedVolumeSerials final : public VolumeSerials {
 public:
  Result<std::optional<std::string>> read() const override {
    auto answer = supervisor_link()->ask(kAskVolumeSerial);
    if (!answer) return fail(answer.error());
    if (answer->empty()) return std::nullopt;
    return *answer;
  }
};

// Read here, or asked of the supervisor where there is one.
class SystemVolumeSerials final : public VolumeSerials {
 public:
  Result<std::optional<std::string>> read() const override {
    if (supervisor_link()) return asked_.read();
    return own_.read();
  }

 private:
  OwnVolumeSerials own_;
  AskedVolumeSerials asked_;
};

}  // namespace

Result<std::uint64_t> volume_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  return static_cast<std::uint64_t>(info.st_dev);
}

Result<std::optional<std::string>> read_volume_serial(const std::string& device, std::uint64_t volume) {
  // The name is first only looked at (O_PATH opens no device): opening a
  // device runs its driver, and opening some (a watchdog, a tape) does
  // something by itself. Only the block device that was checked is then
  // opened for reading, through this process's own handle on it, so that
  // nothing can be put in its place in between.
  Fd path(::open(device.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (path.get() < 0) return fail(os_error_text(errno));
  auto check = [&](int fd) -> Status {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    if (!S_ISBLK(info.st_mode)) return fail(device + " nie jest urządzeniem blokowym");
    if (static_cast<std::uint64_t>(info.st_rdev) != volume) return fail(device + " nie jest urządzeniem woluminu programu");
    return {};
  };
  if (auto checked = check(path.get()); !checked) return fail(checked.error());
  const std::string handle = "/proc/self/fd/" + std::to_string(path.get());
  Fd fd(::open(handle.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (auto checked = check(fd.get()); !checked) return fail(checked.error());

  std::array<unsigned char, kSuperblockBytes> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    ssize_t n = ::pread(fd.get(), bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return serial_from_superblock(std::span(bytes.data(), have));
}

VolumeSerials& own_volume_serials() {
  static OwnVolumeSerials serials;
  return serials;
}

VolumeSerials& system_volume_serials() {
  static SystemVolumeSerials serials;
  return serials;
}

}  // namespace kestrio::platform
