/*
 * Tests the drive-letter and mount rules that find the executable's drive and read its serial.
 * wmic, powershell, cmd and lsblk are shell scripts written to a temporary folder that becomes the
 * whole PATH, and each appends its name and arguments to a log so tests can check which methods
 * ran and in what order. Fakes supply the executable, mount table, logs and volume serials, and
 * with_real swaps in the system program runner. The last tests use the real mount table and, where
 * mounting is allowed, a tmpfs that is mounted and unmounted.
 */
#include "guards/drive_identity.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "guards/exam_lock.h"
#include "host/fakes.h"
#include "platform/mounts.h"

namespace kestrio::guards {
namespace {

namespace fs = std::filesystem;

// The fakes, with real programs (and optionally the real executable and mounts) in place of theirs.
host::Services with_real(host::FakeServices& f, bool real_exe_and_mounts = false) {
  // Both branches list the same members in the same order, the order host::Services takes them in;
  // only programs, and with the flag the executable and mounts, come from the system.
  if (real_exe_and_mounts)
    return {f.clock,      f.env,       platform::running_executable(), platform::system_programs(),
            f.logs,       f.console,   f.desktop,                      f.processes,
            f.credentials, platform::system_mounts(), f.desktop_settings, f.batteries,
            f.screen,     f.volume_serials};
  return {f.clock,     f.env,         f.exe,    platform::system_programs(), f.logs,      f.console, f.desktop,
          f.processes, f.credentials, f.mounts, f.desktop_settings,          f.batteries, f.screen,  f.volume_serials};
}

// Stand-in programs in a folder of their own that is the whole search path
// while the test runs. Each records its arguments, one call per line.
class StandIns {
 public:
  StandIns() {
    // The process id and a per-process counter give each folder its own name, also when one test
    // makes a second StandIns, as VolFailureAndNoProgramsAtAll does.
    dir_ = fs::temp_directory_path() / ("kestrio-standins-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // With this folder as the whole PATH, a program the test has not added cannot be started,
    // which is how tests make a method missing; the scripts still run because their #!/bin/sh line
    // is an absolute path, but only shell builtins are found.
    setenv("PATH", dir_.c_str(), 1);
  }
  ~StandIns() {
    // Objects are destroyed in reverse order of creation, so a StandIns made inside a test hands
    // PATH back to the fixture's one.
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // A program whose body is `script` (POSIX shell, builtins only).
  void add(const std::string& name, const std::string& script) {
    fs::path file = dir_ / name;
    // Each argument, $0 first, is followed by '|' and echo ends the line; adding a name again
    // replaces its script but keeps the call log, which tests use to change a program's answers
    // mid-test.
    std::ofstream(file) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> '" << calls_file().string()
                        << "'\necho >> '" << calls_file().string() << "'\n"
                        << script << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  // The calls so far, as "name arg|arg|..." lines.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(calls_file());
    std::string line;
    while (std::getline(in, line)) {
      auto first = line.find('|');
      // Keeps only the file name of $0 and what follows the first '|':
      // "/tmp/kestrio-standins-7-1/wmic|volume|get|" becomes "wmic volume|get|", trailing '|'
      // included.
      lines.push_back(fs::path(line.substr(0, first)).filename().string() + " " + line.substr(first + 1));
    }
    return lines;
  }

 private:
  fs::path calls_file() const { return dir_ / "calls.log"; }
  static inline int count_ = 0;
  fs::path dir_;
  std::string saved_path_;
};

// Windows drive letters with the four programs, run for real through the search path.
struct LetterRules : ::testing::Test {
  host::FakeServices fakes;
  // Declared after fakes because members are initialised in declaration order and with_real reads
  // fakes.
  host::Services services = with_real(fakes);
  StandIns programs;
  LetterRules() {
    // locate_by_letter takes "E:" from this path, so every call and log line in these tests names
    // drive E.
    fakes.exe.exe = fs::path("E:\\egzamin\\program.exe");
  }
  Result<std::string> serial() { return get_drive_serial(services, drive_letter_rules()); }
  const std::vector<std::string>& log() const { return fakes.logs.sys; }
};

// A powershell that answers Get-Volume and Get-Disk each with its own output and exit code.
std::string powershell(const std::string& volume_out, int volume_rc, const std::string& disk_out, int disk_rc) {
  // $3 is the text after -NoProfile and -Command; each output sits in printf's format inside
  // single quotes, so it may hold \r and \n escapes but no quote or percent sign; any other
  // command exits 9.
  return "case \"$3\" in\n"
         "  *Get-Volume*) printf '" + volume_out + "'; exit " + std::to_string(volume_rc) + ";;\n"
         "  *Get-Disk*) printf '" + disk_out + "'; exit " + std::to_string(disk_rc) + ";;\n"
         "esac\nexit 9";
}

TEST_F(LetterRules, WmicAnswersFirst) {
  // wmic's exit code is never checked, so exit 3 still yields the first line past the header,
  // trimmed, and powershell is never started.
  programs.add("wmic", "printf 'SerialNumber  \\r\\n1234ABCD  \\r\\n\\r\\n\\r\\n'; exit 3");
  programs.add("powershell", "printf 'never'");
  EXPECT_EQ(serial().value_or("error"), "1234ABCD");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez wmic: 1234ABCD"});
  EXPECT_EQ(programs.calls(), std::vector<std::string>{"wmic volume|where|DriveLetter='E:'|get|SerialNumber|"});
}

TEST_F(LetterRules, MissingWmicFallsBackToGetVolume) {
  // No wmic is added, so it cannot start and its warning is logged; Get-Volume's " 5678 " is
  // trimmed.
  programs.add("powershell", powershell(" 5678 \\r\\n", 0, "", 0));
  EXPECT_EQ(serial().value_or("error"), "5678");
  ASSERT_EQ(log().size(), 2u);
  EXPECT_TRUE(log()[0].starts_with("[WARNING] wmic niedostępny (")) << log()[0];
  EXPECT_TRUE(log()[0].ends_with("), używam fallback")) << log()[0];
  EXPECT_EQ(log()[1], "[INFO] Pobrano numer seryjny przez Get-Volume: 5678");
  EXPECT_EQ(programs.calls(),
            std::vector<std::string>{"powershell -NoProfile|-Command|(Get-Volume -DriveLetter E).SerialNumber|"});
}

TEST_F(LetterRules, HeaderOnlyAndZeroGoOnToGetDisk) {
  programs.add("wmic", "printf 'SerialNumber\\r\\n\\r\\n'");
  // wmic gives only its header and Get-Volume answers "0", which serial_by_letter rejects, so
  // Get-Disk's indented answer is trimmed and taken.
  programs.add("powershell", powershell("0\\r\\n", 0, "  DISK-77\\n", 0));
  EXPECT_EQ(serial().value_or("error"), "DISK-77");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez Get-Disk: DISK-77"});
  EXPECT_EQ(programs.calls().back(),
            "powershell -NoProfile|-Command|(Get-Partition -DriveLetter E | Get-Disk).SerialNumber|");
}

TEST_F(LetterRules, VolTakesTheLastWordOfTheSerialLine) {
  programs.add("wmic", "printf 'SerialNumber\\n'");
  // Having started, neither powershell call logs a warning, so the log holds only vol's line.
  programs.add("powershell", powershell("1234", 1, "ABCD", 1));  // both fail: their output is not used
  programs.add("cmd",
               "printf ' Wolumin w stacji E to USB\\r\\n Numer seryjny woluminu to 1A2B-3C4D\\r\\n'");
  EXPECT_EQ(serial().value_or("error"), "1A2B-3C4D");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez vol: 1A2B-3C4D"});
  EXPECT_EQ(programs.calls().back(), "cmd /C|vol E:|");
}

TEST_F(LetterRules, VolLineEndingInABlankIsPassedOver) {
  // Each matching line ends in a blank, so last_word returns an empty string and the loop moves
  // on; "SerialNumber", with no space, matches neither marker, and wmic and powershell are
  // missing.
  programs.add("cmd", "printf ' Volume Serial Number is 1A2B-3C4D \\r\\nSerialNumber\\r\\nSerial Number 99 \\n'");
  EXPECT_EQ(serial().value_or("error"), "UNKNOWN");
  ASSERT_EQ(log().size(), 4u);
  EXPECT_TRUE(log()[1].starts_with("[WARNING] Get-Volume failed: ")) << log()[1];
  EXPECT_TRUE(log()[2].starts_with("[WARNING] Get-Disk failed: ")) << log()[2];
  EXPECT_EQ(log()[3], "[WARNING] Nie można pobrać numeru seryjnego dysku E: - używam UNKNOWN");

  // An empty candidate does not end the search, so the next line's 77-88 is taken.
  programs.add("cmd", "printf 'Serial Number ends here \\nVolume Serial Number is 77-88\\n'");
  fakes.logs.sys.clear();
  EXPECT_EQ(serial().value_or("error"), "77-88") << "a later line still counts";
}

TEST_F(LetterRules, VolFailureAndNoProgramsAtAll) {
  programs.add("cmd", "printf 'Serial Number is 1A2B\\n'; exit 1");
  EXPECT_EQ(serial().value_or("error"), "UNKNOWN");
  EXPECT_EQ(log().back(), "[WARNING] Nie można pobrać numeru seryjnego dysku E: - używam UNKNOWN");
  EXPECT_FALSE(log()[log().size() - 2].starts_with("[WARNING] vol failed")) << "vol ran, and failed quietly";

  // A second, empty folder becomes the whole PATH, so cmd cannot start either and all four methods
  // log a warning before the unknown line.
  StandIns empty;
  fakes.logs.sys.clear();
  EXPECT_EQ(serial().value_or("error"), "UNKNOWN");
  ASSERT_EQ(log().size(), 5u);
  EXPECT_TRUE(log()[3].starts_with("[WARNING] vol failed: ")) << log()[3];
}

TEST(DriveLetters, PathsWithoutADrive) {
  host::FakeServices fakes;
  fakes.mounts.gone = {};
  // A UNC path, a bare file name, an empty path and a letter without a colon all fail in
  // locate_by_letter, so the serial fails with its message and the drive counts as disconnected.
  for (const char* path : {"\\\\serwer\\udzial\\program.exe", "program.exe", "", "E"}) {
    fakes.exe.exe = fs::path(path);
    EXPECT_EQ(get_drive_serial(fakes.services, drive_letter_rules()).error(), "Nie można określić litery dysku") << path;
    EXPECT_EQ(is_exam_drive_connected(fakes.services, drive_letter_rules()), false) << path;
    EXPECT_EQ(get_current_exe_path(fakes.services).value(), path);
  }
  EXPECT_TRUE(fakes.programs.calls.empty());
  EXPECT_TRUE(fakes.logs.sys.empty());
}

TEST(DriveLetters, ConnectedWhileTheRootAnswers) {
  host::FakeServices fakes;
  fakes.exe.exe = fs::path("E:\\egzamin\\program.exe");
  EXPECT_EQ(is_exam_drive_connected(fakes.services, drive_letter_rules()), true);
  // Listing the root "E:\" as gone makes the fake's can_query false; the check is made afresh on
  // each call, so clearing the list reconnects the drive.
  fakes.mounts.gone = {"E:\\"};
  EXPECT_EQ(is_exam_drive_connected(fakes.services, drive_letter_rules()), false);
  fakes.mounts.gone.clear();
  EXPECT_EQ(is_exam_drive_connected(fakes.services, drive_letter_rules()), true);
}

TEST(ExecutablePath, FailuresAndInvalidText) {
  host::FakeServices fakes;
  fakes.exe.exe = fail("Permission denied (os error 13)");
  EXPECT_EQ(get_current_exe_path(fakes.services).error(), "Permission denied (os error 13)");
  EXPECT_EQ(get_drive_serial(fakes.services).error(), "Permission denied (os error 13)");
  EXPECT_EQ(is_exam_drive_connected(fakes.services).error(), "Permission denied (os error 13)");
  // The byte 0xFF is not valid UTF-8, so utf8_lossy changes the text and each function fails with
  // its own message.
  fakes.exe.exe = fs::path("/media/usb/k\xFFstrio");
  EXPECT_EQ(get_current_exe_path(fakes.services).error(), "Nieprawidłowa ścieżka");
  EXPECT_EQ(get_drive_serial(fakes.services).error(), "Invalid path");
  EXPECT_EQ(is_exam_drive_connected(fakes.services).error(), "Nieprawidłowa ścieżka exe");
}

// --- mounts ------------------------------------------------------------------------------------

TEST(MountInfo, FieldsAndEscapes) {
  // The optional fields before the lone "-" vary in number, so type and source are read after it;
  // octal escapes in mount points are decoded and the unparsable line is dropped, leaving three
  // entries.
  auto entries = platform::parse_mountinfo(
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "46 28 8:17 / /media/Pendrive\\040Egzamin rw,nosuid master:3 propagate_from:2 - vfat /dev/sdb1 rw,uid=0\n"
      "garbage line\n"
      "47 28 0:41 / /tmp/a\\134b rw - tmpfs tmpfs rw,size=1024k");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 28u);
  EXPECT_EQ(entries[0].mount_point, "/");
  EXPECT_EQ(entries[1].id, 46u);
  EXPECT_EQ(entries[1].mount_point, "/media/Pendrive Egzamin");
  EXPECT_EQ(entries[1].fs_type, "vfat");
  EXPECT_EQ(entries[1].source, "/dev/sdb1");
  EXPECT_EQ(entries[2].mount_point, "/tmp/a\\b");
  EXPECT_EQ(entries[2].source, "tmpfs");
}

struct MountRules : ::testing::Test {
  host::FakeServices fakes;
  // The fakes' executable lies on /media/usb with source /dev/sdb1, as the expected calls and log
  // lines show.
  host::Services services = with_real(fakes);
  StandIns programs;
  const std::vector<std::string>& log() const { return fakes.logs.sys; }
};

TEST_F(MountRules, UuidThenDeviceSerial) {
  // The second argument is UUID or SERIAL; the leading empty line is skipped and the UUID trimmed,
  // so SERIAL is never asked.
  programs.add("lsblk", "case \"$2\" in UUID) printf '\\n 0A1B-2C3D \\n';; SERIAL) printf 'never';; esac");
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "0A1B-2C3D");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez lsblk UUID: 0A1B-2C3D"});
  EXPECT_EQ(programs.calls(), std::vector<std::string>{"lsblk -dno|UUID|/dev/sdb1|"});

  programs.add("lsblk", "case \"$2\" in UUID) printf '\\n';; SERIAL) printf '\\nAA0012\\n';; esac");
  fakes.logs.sys.clear();
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "AA0012");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez lsblk SERIAL: AA0012"});
  EXPECT_EQ(programs.calls().back(), "lsblk -sno|SERIAL|/dev/sdb1|");
}

// lsblk answers nothing for a volume that udev has no record of: the superblock's
// serial is taken before the device's serial number is asked for.
TEST_F(MountRules, SuperblockWhereLsblkKnowsNoUuid) {
  programs.add("lsblk", "case \"$2\" in UUID) printf '\\n';; SERIAL) printf 'AA0012\\n';; esac");
  // UUID is empty again; the superblock's serial is taken before SERIAL, which is never called.
  fakes.volume_serials.serial = std::optional<std::string>("1234-ABCD");
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "1234-ABCD");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez superblok: 1234-ABCD"});
  EXPECT_EQ(fakes.volume_serials.reads, 1);
  EXPECT_EQ(programs.calls(), std::vector<std::string>{"lsblk -dno|UUID|/dev/sdb1|"});

  // A superblock that cannot be read is logged and the next method asked; one
  // that holds no known file system is passed over quietly.
  fakes.volume_serials.serial = fail("/dev/sdb1 nie jest urządzeniem blokowym");
  fakes.logs.sys.clear();
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "AA0012");
  EXPECT_EQ(log(), (std::vector<std::string>{"[WARNING] superblok failed: /dev/sdb1 nie jest urządzeniem blokowym",
                                             "[INFO] Pobrano numer seryjny przez lsblk SERIAL: AA0012"}));
  fakes.volume_serials.serial = std::optional<std::string>{};
  fakes.logs.sys.clear();
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "AA0012");
  EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Pobrano numer seryjny przez lsblk SERIAL: AA0012"});

  // lsblk's UUID, where it has one, comes first.
  programs.add("lsblk", "printf '0A1B-2C3D\\n'");
  fakes.volume_serials.serial = std::optional<std::string>("1234-ABCD");
  fakes.volume_serials.reads = 0;
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "0A1B-2C3D");
  EXPECT_EQ(fakes.volume_serials.reads, 0);
}

TEST_F(MountRules, NothingFoundIsUnknown) {
  // With no lsblk on the PATH both lsblk calls log warnings, while the fake superblock read passes
  // quietly.
  EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "UNKNOWN");
  ASSERT_EQ(log().size(), 3u);
  EXPECT_TRUE(log()[0].starts_with("[WARNING] lsblk niedostępny (")) << log()[0];
  EXPECT_TRUE(log()[1].starts_with("[WARNING] lsblk SERIAL failed: ")) << log()[1];
  EXPECT_EQ(log()[2], "[WARNING] Nie można pobrać numeru seryjnego dysku /media/usb - używam UNKNOWN");

  // A mount without a device (or with a source that could pass for an option) asks nobody.
  programs.add("lsblk", "printf 'X\\n'");
  for (const char* source : {"tmpfs", "-o", "server:/share"}) {
    // Entries are id, mount point, file-system type and source; only the /media/usb source
    // changes, and none starts with "/dev/".
    fakes.mounts.table = std::vector<platform::MountEntry>{{1, "/", "ext4", "/dev/vda"}, {9, "/media/usb", "x", source}};
    EXPECT_EQ(get_drive_serial(services, mount_rules()).value_or("error"), "UNKNOWN") << source;
  }
  EXPECT_TRUE(programs.calls().empty());
  EXPECT_EQ(fakes.volume_serials.reads, 1) << "only the first, a device";
}

TEST(MountDrive, ConnectedFollowsTheMount) {
  host::FakeServices fakes;
  EXPECT_EQ(is_exam_drive_connected(fakes.services, mount_rules()), true);
  fakes.mounts.gone = {"/media/usb"};
  EXPECT_EQ(is_exam_drive_connected(fakes.services, mount_rules()), false);
  fakes.mounts.gone.clear();
  // A mount table that cannot be read makes locate_by_mount fail, so the drive counts as
  // disconnected and the serial gives the locate error.
  fakes.mounts.table = fail("Permission denied (os error 13)");
  EXPECT_EQ(is_exam_drive_connected(fakes.services, mount_rules()), false);
  EXPECT_EQ(get_drive_serial(fakes.services, mount_rules()).error(), "Nie można określić litery dysku");
}

// Once the drive is gone (torn out, ejected), its serial is the one read while
// it was in place, so that a lock written then binds to that drive and a check
// compares with it as before.
TEST(MountDrive, APulledDrivesSerialIsTheOneReadWhileItWasInPlace) {
  host::FakeServices fakes;
  // With the drive in place the serial read here is kept in drive_memory, and the lock written
  // next binds to it.
  fakes.programs.answers["lsblk"] = platform::ProgramOutput{0, "0A1B-2C3D\n", ""};
  EXPECT_EQ(get_drive_serial(fakes.services, mount_rules()).value_or("error"), "0A1B-2C3D");
  ASSERT_TRUE(mark_exam_as_started(fakes.services).has_value());
  EXPECT_EQ(check_exam_status(fakes.services).value_or(false), true);

  fakes.mounts.gone = {"/media/usb"};
  // A failing in_place marks the drive as pulled; clearing answers and calls shows nothing is
  // asked, and clearing the stored values removes the earlier lock so the one checked below is
  // written after the pull.
  fakes.exe.place = fail("Transport endpoint is not connected (os error 107)");
  fakes.programs.answers.clear();
  fakes.programs.calls.clear();
  fakes.credentials.values.clear();
  EXPECT_EQ(get_drive_serial(fakes.services, mount_rules()).value_or("error"), "0A1B-2C3D");
  EXPECT_TRUE(fakes.programs.calls.empty()) << "nothing is asked of a drive that is gone";
  auto marked = mark_exam_as_started(fakes.services);
  ASSERT_TRUE(marked.has_value()) << marked.error();
  const std::string* lock = fakes.credentials.value("kestrio", "exam_status");
  ASSERT_NE(lock, nullptr);
  EXPECT_NE(lock->find("\"drive_serial\":\"0A1B-2C3D\""), std::string::npos) << *lock;
  EXPECT_EQ(check_exam_status(fakes.services).value_or(false), true);

  // A program that never read its drive's serial knows none once the drive is gone.
  host::FakeServices other;
  // Fresh fakes keep no serial, so locating is tried and fails with the locate error.
  other.mounts.gone = {"/media/usb"};
  other.exe.place = fail("Transport endpoint is not connected (os error 107)");
  EXPECT_EQ(get_drive_serial(other.services, mount_rules()).error(), "Nie można określić litery dysku");
}

// The real mount table: the test program itself lies on a mount whose mount
// point leads its path.
TEST(SystemMounts, TheRunningProgramsMount) {
  host::FakeServices fakes;
  host::Services services = with_real(fakes, true);
  auto path = get_current_exe_path(services);
  ASSERT_TRUE(path.has_value()) << path.error();
  auto id = platform::system_mounts().mount_id_of(*path);
  ASSERT_TRUE(id.has_value()) << id.error();
  auto table = platform::system_mounts().list();
  ASSERT_TRUE(table.has_value()) << table.error();
  const platform::MountEntry* mine = nullptr;
  for (const auto& m : *table) {
    if (m.id == *id) mine = &m;
  }
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(path->starts_with(mine->mount_point)) << *path << " on " << mine->mount_point;
  // Without rules given, is_exam_drive_connected uses platform_drive_rules, which on Linux are the
  // mount rules.
  EXPECT_EQ(is_exam_drive_connected(services), true);
}

}  // namespace
}  // namespace kestrio::guards

namespace kestrio::guards {
namespace {

// A real mount that comes and goes: a small tmpfs holding the "executable".
// Needs the right to mount (root in a container that allows it).
TEST(SystemMounts, DriveGoneAndBack) {
  auto dir = fs::temp_directory_path() / ("kestrio-drive-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto mount_drive = [&] {
    // Mounting needs privilege; a failure leaves errno set and turns into a skip below rather than
    // a failure.
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
    std::ofstream(dir / "kestrio") << "#!/bin/sh\n";
    return true;
  };
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      // Detaching until umount2 fails removes every mount on the folder, so it can be deleted even
      // after a failed assertion or a skip.
      while (::umount2(dir.c_str(), MNT_DETACH) == 0) {
      }
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  if (!mount_drive()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); drive removal not tested";
  }
  host::FakeServices fakes;
  // Only the mounts are real; programs stay fake, so their call list shows whether any was run.
  host::Services real{fakes.clock,    fakes.env,         fakes.exe,          fakes.programs,
                      fakes.logs,     fakes.console,     fakes.desktop,      fakes.processes,
                      fakes.credentials, platform::system_mounts(), fakes.desktop_settings, fakes.batteries,
                      fakes.screen,   fakes.volume_serials};
  fakes.exe.exe = dir / "kestrio";

  EXPECT_EQ(is_exam_drive_connected(real), true);
  // A tmpfs source does not start with "/dev/", so no method is tried and the serial is UNKNOWN.
  EXPECT_EQ(get_drive_serial(real).value_or("error"), "UNKNOWN");
  EXPECT_EQ(fakes.logs.sys.back(), "[WARNING] Nie można pobrać numeru seryjnego dysku " + dir.string() + " - używam UNKNOWN");
  EXPECT_TRUE(fakes.programs.calls.empty()) << "a tmpfs has no device to ask about";

  // The file lived on the tmpfs, so after a plain unmount the path no longer exists and locating
  // fails.
  ASSERT_EQ(::umount2(dir.c_str(), 0), 0) << std::strerror(errno);
  EXPECT_EQ(is_exam_drive_connected(real), false);
  EXPECT_EQ(get_drive_serial(real).error(), "Nie można określić litery dysku");

  ASSERT_TRUE(mount_drive());
  EXPECT_EQ(is_exam_drive_connected(real), true);

  // Still in use (as a running program's file would be): only a lazy unmount
  // takes it away, and the drive counts as gone all the same.
  int busy = ::open((dir / "kestrio").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::umount2(dir.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  EXPECT_EQ(is_exam_drive_connected(real), false);
  ::close(busy);
}

}  // namespace
}  // namespace kestrio::guards
