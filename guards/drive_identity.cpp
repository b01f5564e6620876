#include "guards/drive_identity.h"

#include <string_view>
#include <vector>

#include "platform/text.h"

namespace kestrio::guards {

namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

char32_t decode_at(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Lines split at each line feed, a carriage return before it belonging to the break.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The first line that, trimmed, is neither empty nor `header`.
std::optional<std::string> first_value_line(std::string_view output, std::string_view header) {
  for (auto line : split_lines(output)) {
    auto value = trim(line);
    if (!value.empty() && value != header) return std::string(value);
  }
  return std::nullopt;
}

// From the line's last white-space character to its end, trimmed; nothing when
// the line holds no white space.
std::optional<std::string> last_word(std::string_view line) {
  std::optional<size_t> last;
  for (size_t i = 0; i < line.size();) {
    size_t n = sequence_length(static_cast<unsigned char>(line[i]));
    if (i + n > line.size()) break;
    if (is_white_space(decode_at(line, i, n))) last = i;
    i += n;
  }
  if (!last) return std::nullopt;
  return std::string(trim(line.substr(*last)));
}

// What a started method printed on its standard output, decoded; nothing when
// it could not be started (after logging `start_warning` and the cause).
std::optional<platform::ProgramOutput> run_method(const host::Services& services, const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& start_warning,
                                                  const std::string& start_warning_end = "") {
  auto run = services.programs.run(program, args);
  if (!run) {
    services.logs.write_sys_log(start_warning + run.error() + start_warning_end);
    return std::nullopt;
  }
  run->out = utf8_lossy(run->out);
  return std::move(*run);
}

std::string found(const host::Services& services, const std::string& method, std::string serial) {
  services.logs.write_sys_log("[INFO] Pobrano numer seryjny przez " + method + ": " + serial);
  return serial;
}

std::string unknown(const host::Services& services, const ExamDrive& drive) {
  services.logs.write_sys_log("[WARNING] Nie można pobrać numeru seryjnego dysku " + drive.name + " - używam UNKNOWN");
  return kUnknownSerial;
}

// --- drive letters ------------------------------------------------------------------------

std::optional<ExamDrive> locate_by_letter(const host::Services&, const std::string& exe_path) {
  if (exe_path.empty()) return std::nullopt;
  size_t n = sequence_length(static_cast<unsigned char>(exe_path[0]));
  if (exe_path.size() <= n || exe_path[n] != ':') return std::nullopt;
  std::string drive = exe_path.substr(0, n + 1);
  return ExamDrive{drive, drive + "\\", ""};
}

std::string serial_by_letter(const host::Services& services, const ExamDrive& drive) {
  const std::string letter = drive.name.substr(0, drive.name.size() - 1);

  if (auto wmic = run_method(services, "wmic", {"volume", "where", "DriveLetter='" + drive.name + "'", "get", "SerialNumber"},
                             "[WARNING] wmic niedostępny (", "), używam fallback")) {
    if (auto serial = first_value_line(wmic->out, "SerialNumber")) return found(services, "wmic", *serial);
  }

  if (auto volume = run_method(services, "powershell",
                               {"-NoProfile", "-Command", "(Get-Volume -DriveLetter " + letter + ").SerialNumber"},
                               "[WARNING] Get-Volume failed: ")) {
    if (volume->exit_code == 0) {
      std::string serial(trim(volume->out));
      if (!serial.empty() && serial != "0") return found(services, "Get-Volume", serial);
    }
  }

  if (auto disk = run_method(services, "powershell",
                             {"-NoProfile", "-Command", "(Get-Partition -DriveLetter " + letter + " | Get-Disk).SerialNumber"},
                             "[WARNING] Get-Disk failed: ")) {
    if (disk->exit_code == 0) {
      std::string serial(trim(disk->out));
      if (!serial.empty()) return found(services, "Get-Disk", serial);
    }
  }

  if (auto vol = run_method(services, "cmd", {"/C", "vol " + drive.name}, "[WARNING] vol failed: ")) {
    if (vol->exit_code == 0) {
      for (auto line : split_lines(vol->out)) {
        if (line.find("Serial Number") == std::string_view::npos && line.find("Numer seryjny") == std::string_view::npos)
          continue;
        auto candidate = last_word(line);
        if (candidate && !candidate->empty()) return found(services, "vol", *candidate);
      }
    }
  }

  return unknown(services, drive);
}

// --- mounts --------------------------------------------------------------------------------

std::optional<ExamDrive> locate_by_mount(const host::Services& services, const std::string& exe_path) {
  auto id = services.mounts.mount_id_of(exe_path);
  if (!id) return std::nullopt;
  auto table = services.mounts.list();
  if (!table) return std::nullopt;
  for (const auto& entry : *table) {
    if (entry.id == *id) return ExamDrive{entry.mount_point, entry.mount_point, entry.source};
  }
  return std::nullopt;
}

std::string serial_by_mount(const host::Services& services, const ExamDrive& drive) {
  // Only a device path goes to lsblk: a pseudo source ("tmpfs", "server:/share",
  // or one starting with "-") names no block device.
  if (drive.device.starts_with("/dev/")) {
    if (auto uuid = run_method(services, "lsblk", {"-dno", "UUID", drive.device}, "[WARNING] lsblk niedostępny (",
                               "), używam fallback")) {
      if (uuid->exit_code == 0) {
        if (auto serial = first_value_line(uuid->out, "")) return found(services, "lsblk UUID", *serial);
      }
    }
    // Where udev keeps no record of the volume, lsblk knows no UUID: the
    // volume's own superblock still tells its serial, in the same form.
    auto superblock = services.volume_serials.read();
    if (!superblock) {
      services.logs.write_sys_log("[WARNING] superblok failed: " + superblock.error());
    } else if (*superblock) {
      return found(services, "superblok", **superblock);
    }
    if (auto device = run_method(services, "lsblk", {"-sno", "SERIAL", drive.device}, "[WARNING] lsblk SERIAL failed: ")) {
      if (device->exit_code == 0) {
        if (auto serial = first_value_line(device->out, "")) return found(services, "lsblk SERIAL", *serial);
      }
    }
  }
  return unknown(services, drive);
}

// The executable's path as text: the system's description when it is unknown,
// `invalid` when it is not valid UTF-8.
Result<std::string> exe_path_text(const host::Services& services, const char* invalid) {
  auto path = services.exe.path();
  if (!path) return fail(path.error());
  std::string text = path->string();
  if (utf8_lossy(text) != text) return fail(invalid);
  return text;
}

}  // namespace

const DriveRules& drive_letter_rules() {
  static const DriveRules rules{locate_by_letter, serial_by_letter};
  return rules;
}

const DriveRules& mount_rules() {
  static const DriveRules rules{locate_by_mount, serial_by_mount};
  return rules;
}

Result<std::string> get_drive_serial(const host::Services& services, const DriveRules& rules) {
  auto path = exe_path_text(services, "Invalid path");
  if (!path) return fail(path.error());
  // A drive that is gone (torn out, ejected) keeps the serial read while it
  // was in place: the lock written after a pull binds to that drive.
  const bool in_place = services.exe.in_place().has_value();
  if (!in_place) {
    if (auto kept = services.drive_memory.serial()) return *kept;
  }
  auto drive = rules.locate(services, *path);
  if (!drive) return fail("Nie można określić litery dysku");
  std::string serial = rules.serial(services, *drive);
  if (in_place) services.drive_memory.keep_serial(serial);
  return serial;
}

Result<std::string> get_current_exe_path(const host::Services& services) {
  return exe_path_text(services, "Nieprawidłowa ścieżka");
}

Result<bool> is_exam_drive_connected(const host::Services& services, const DriveRules& rules) {
  auto path = exe_path_text(services, "Nieprawidłowa ścieżka exe");
  if (!path) return fail(path.error());
  auto drive = rules.locate(services, *path);
  if (!drive) return false;
  return services.mounts.can_query(drive->root);
}

}  // namespace kestrio::guards
