#include "platform/volume_serial.h"

#include "platform/supervisor_channel.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kestrio-volume-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(++count));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  static inline int count = 0;
};

// Runs a shell command line quietly; whether it succeeded.
bool sh(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

std::string capture(const std::string& line) {
  std::string out;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) out += chunk.data();
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::vector<unsigned char> head_of(const fs::path& file, std::size_t n = kSuperblockBytes) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes(n);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// An image of `size_mib` made by `format` (a command line ending where the
// image's path goes), which must succeed.
fs::path make_image(const TempDir& dir, const std::string& name, int size_mib, const std::string& format) {
  fs::path image = dir.path / name;
  { std::ofstream(image, std::ios::binary); }
  fs::resize_file(image, static_cast<std::uintmax_t>(size_mib) << 20);
  EXPECT_TRUE(sh(format + " '" + image.string() + "'")) << format;
  return image;
}

// Images made by the formatting tools with a chosen serial: the answer equals
// what blkid reads from them.
TEST(SuperblockSerial, ImagesOfTheFormattingTools) {
  TempDir dir;
  struct Case {
    const char* name;
    int size_mib;
    std::string format;
    std::string serial;
  };
  const std::vector<Case> cases = {
      {"exfat.img", 8, "mkfs.exfat -L EGZAMIN", ""},  // the serial is set by tune.exfat below
      {"fat32.img", 40, "mkfs.vfat -F 32 -i 1234ABCD", "1234-ABCD"},
      {"fat16.img", 20, "mkfs.vfat -F 16 -i 00C0FFEE", "00C0-FFEE"},
      {"fat12.img", 2, "mkfs.vfat -F 12 -i 0BADF00D", "0BAD-F00D"},
      {"ext4.img", 8, "mkfs.ext4 -q -F -U 0b2f9e8c-1d3a-4f5e-8a7b-6c5d4e3f2a1b",
       "0b2f9e8c-1d3a-4f5e-8a7b-6c5d4e3f2a1b"},
  };
  for (const auto& c : cases) {
    fs::path image = make_image(dir, c.name, c.size_mib, c.format);
    std::string expected = c.serial;
    if (c.name == std::string("exfat.img")) {
      ASSERT_TRUE(sh("tune.exfat -I 0x9a0b1c2d '" + image.string() + "'"));
      expected = "9A0B-1C2D";
    }
    EXPECT_EQ(capture("blkid -p -o value -s UUID '" + image.string() + "'"), expected) << c.name;
    auto bytes = head_of(image);
    EXPECT_EQ(serial_from_superblock(bytes).value_or("none"), expected) << c.name;
    // Cut short of the field, the bytes tell nothing.
    bytes.resize(c.name == std::string("ext4.img") ? 1100 : 100);
    EXPECT_FALSE(serial_from_superblock(bytes).has_value()) << c.name;
  }
}

TEST(SuperblockSerial, BytesThatAreNoKnownSuperblock) {
  std::vector<unsigned char> zero(kSuperblockBytes, 0);
  EXPECT_FALSE(serial_from_superblock(zero).has_value());
  EXPECT_FALSE(serial_from_superblock({}).has_value());

  // A FAT32 boot sector without the extended boot signature holds no volume id.
  std::vector<unsigned char> fat(kSuperblockBytes, 0);
  std::memcpy(&fat[82], "FAT32   ", 8);
  fat[510] = 0x55;
  fat[511] = 0xAA;
  fat[67] = 0x11;
  EXPECT_FALSE(serial_from_superblock(fat).has_value());
  fat[66] = 0x29;
  EXPECT_EQ(serial_from_superblock(fat).value_or("none"), "0000-0011");
  // Without the boot sector's signature it is no FAT.
  fat[511] = 0;
  EXPECT_FALSE(serial_from_superblock(fat).has_value());

  // An NTFS boot sector (its OEM name says so) is not read as FAT, whatever it holds.
  std::vector<unsigned char> ntfs = fat;
  ntfs[511] = 0xAA;
  std::memcpy(&ntfs[3], "NTFS    ", 8);
  EXPECT_FALSE(serial_from_superblock(ntfs).has_value());
}

// --- opening the device ----------------------------------------------------------------------

TEST(VolumeSerialDevice, OnlyABlockDeviceIsRead) {
  TempDir dir;
  fs::path image = make_image(dir, "fat.img", 2, "mkfs.vfat -F 12 -i 0BADF00D");
  fs::path link = dir.path / "link";
  fs::create_symlink(image, link);
  fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct stat image_info {};
  ASSERT_EQ(::stat(image.c_str(), &image_info), 0);
  const auto any = static_cast<std::uint64_t>(image_info.st_dev);

  EXPECT_EQ(read_volume_serial(image.string(), any).error(), image.string() + " nie jest urządzeniem blokowym");
  EXPECT_EQ(read_volume_serial(fifo.string(), any).error(), fifo.string() + " nie jest urządzeniem blokowym")
      << "a FIFO without a writer: refused, not waited on";
  EXPECT_EQ(read_volume_serial("/dev/null", any).error(), "/dev/null nie jest urządzeniem blokowym");
  EXPECT_EQ(read_volume_serial(link.string(), any).error(), link.string() + " nie jest urządzeniem blokowym");
  auto missing = read_volume_serial((dir.path / "none").string(), any);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

// A loop device of an image, detached at the end. Needs root.
struct LoopDevice {
  std::string device;
  explicit LoopDevice(const fs::path& image) { device = capture("losetup --find --show '" + image.string() + "' 2>/dev/null"); }
  ~LoopDevice() {
    if (!device.empty()) sh("losetup -d " + device);
  }
};

// The real thing: a mounted volume, found through a file on it. The device
// number of the mounted file system is the device's own, both for the kernel's
// drivers (ext4) and for exfat-fuse (fuseblk), so the check lets it through;
// for any other volume it refuses the device.
TEST(VolumeSerialDevice, TheDeviceOfAMountedVolume) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root (loop devices and mounts)";
  }
  TempDir dir;
  struct Case {
    const char* name;
    std::string format;
    std::string mount;  // the command line that mounts DEVICE on MOUNT
    std::string serial;
  };
  const std::vector<Case> cases = {
      {"exfat.img", "mkfs.exfat", "mount.exfat-fuse -o uid=1000,gid=1000 DEVICE MOUNT", "9A0B-1C2D"},
      {"ext4.img", "mkfs.ext4 -q -F -U 0b2f9e8c-1d3a-4f5e-8a7b-6c5d4e3f2a1b", "mount -t ext4 DEVICE MOUNT",
       "0b2f9e8c-1d3a-4f5e-8a7b-6c5d4e3f2a1b"},
  };
  for (const auto& c : cases) {
    fs::path image = make_image(dir, c.name, 8, c.format);
    if (c.name == std::string("exfat.img")) {
      ASSERT_TRUE(sh("tune.exfat -I 0x9a0b1c2d '" + image.string() + "'"));
    }
    LoopDevice loop(image);
    if (loop.device.empty()) {
      GTEST_SKIP() << "no loop device can be set up here";
    }
    fs::path mount = dir.path / (std::string(c.name) + ".mnt");
    fs::create_directories(mount);
    std::string line = c.mount;
    line.replace(line.find("DEVICE"), 6, loop.device);
    line.replace(line.find("MOUNT"), 5, mount.string());
    ASSERT_TRUE(sh(line)) << line;
    struct Unmount {
      fs::path at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount};
    std::ofstream(mount / "kestrio") << "#!/bin/sh\n";

    auto volume = volume_of((mount / "kestrio").string());
    ASSERT_TRUE(volume.has_value()) << volume.error();
    auto serial = read_volume_serial(loop.device, *volume);
    ASSERT_TRUE(serial.has_value()) << c.name << ": " << serial.error();
    EXPECT_EQ(serial->value_or("none"), c.serial) << c.name;
    EXPECT_EQ(read_volume_serial(loop.device, *volume + 1).error(), loop.device + " nie jest urządzeniem woluminu programu");
    // The right device, but named through a link: never followed.
    fs::path link = dir.path / (std::string(c.name) + ".link");
    fs::create_symlink(loop.device, link);
    EXPECT_EQ(read_volume_serial(link.string(), *volume).error(), link.string() + " nie jest urządzeniem blokowym");
    ::umount2(mount.c_str(), 0);
  }
}

// A supervisor that answers each request with `answer` and keeps what it was asked.
class ScriptedSupervisor final : public SupervisorLink {
 public:
  std::string answer;
  std::vector<std::string> asked;

 protected:
  Status send_packet(std::string_view packet) override {
    asked.emplace_back(packet);
    return {};
  }
  Result<std::string> receive_packet() override { return answer; }
};

// In a window process the supervisor reads the device of its own executable:
// the window process names none, and takes the answer as it is.
TEST(VolumeSerialDevice, AWindowProcessAsksItsSupervisor) {
  ScriptedSupervisor supervisor;
  set_supervisor_link(&supervisor);
  struct Unset {
    ~Unset() { set_supervisor_link(nullptr); }
  } unset;
  const std::pair<std::string, Result<std::optional<std::string>>> cases[] = {
      {"+9A0B-1C2D", std::optional<std::string>("9A0B-1C2D")},
      {"+", std::optional<std::string>{}},
      {std::string("-") + std::string(kRequestFailed), fail(std::string(kRequestFailed))},
  };
  for (const auto& [answer, expected] : cases) {
    supervisor.answer = answer;
    EXPECT_EQ(system_volume_serials().read(), expected) << answer;
  }
  EXPECT_EQ(supervisor.asked, std::vector<std::string>(3, "volume_serial"));
}

}  // namespace
}  // namespace kestrio::platform
