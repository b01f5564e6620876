/*
 * Stores and reads the candidate's backups, exam HTML and PDFs below the executable's folder. Each
 * call first finds that folder with exe_dir and turns the caller's name into a relative path with
 * name_inside_folder before any file is touched. Drive writes go through replace_below with the
 * process's own identity (kDrive). The backup's second copy goes below the session user's
 * Downloads under that user's identity. Text that is read must be valid UTF-8, and every failure
 * comes back as text.
 */
#include "storage/work_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/text.h"
#include "storage/file_io.h"
#include "storage/folders.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoExeDir = "Brak katalogu exe";
constexpr std::string_view kTag = "[backup] ";

Result<fs::path> exe_dir(const host::Services& s) { return exe_folder(s.exe, "", kNoExeDir); }

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  // A view over the same memory, with nothing copied, so it is valid only while `text` lives.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Files on the drive lie below its root, the executable's folder, and are
// written with the process's own identity.
const Owner kDrive = std::nullopt;

Status replace_on_drive(const fs::path& dir, const fs::path& inside, std::string_view content) {
  // Only the failure's text is kept; its step and path are dropped.
  auto written = replace_below(kDrive, dir, inside, as_bytes(content));
  if (!written) return fail(written.error().error);
  return {};
}

Result<std::string> read_text_on_drive(const fs::path& dir, const fs::path& inside) {
  auto text = read_below(kDrive, dir, inside);
  // Read errors pass through unchanged. Content that was read but is not UTF-8 becomes the
  // kNotUtf8 failure.
  if (text && !is_utf8(*text)) return fail(std::string(kNotUtf8));
  return text;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// Both copies are tried on every call: a backup exists for the moment the drive
// (or Downloads) fails, so neither copy's failure may keep the other from being
// stored. The answer names the failure of the drive's copy, else the copy's.
Status save_backup_files(const host::Services& s, std::string_view filename, std::string_view content) {
  auto inside = name_inside_folder(filename);
  if (!inside) return fail(inside.error());

  // Both lambdas run right away, and neither result is checked until both have run.
  Status on_drive = [&]() -> Status {
    auto dir = exe_dir(s);
    if (!dir) return fail(dir.error());
    return replace_on_drive(*dir, fs::path(kBackupFolder) / *inside, content);
  }();

  Status copy = [&]() -> Status {
    auto home = home_folder(s.env, HomeOrder::home_first, "Nie można znaleźć katalogu domowego");
    if (!home) return fail(home.error());
    if (inside->empty()) return fail(os_error_text(EISDIR));  // the folder itself is no file name
    // The copy lies in the session user's Downloads and is theirs.
    auto written = replace_below(s.env.user_file_owner(), downloads_folder(s.env, *home),
                                 fs::path(kBackupCopyFolder) / *inside, as_bytes(content));
    if (!written) return fail(written.error().error);
    return {};
  }();

  // If both copies failed, the drive's error is the one returned.
  if (!on_drive) return on_drive;
  return copy;
}

Result<std::string> load_backup_file(const host::Services& s, std::string_view filename) {
  // Quoting shows an empty name or control characters in the log.
  s.console.out(std::string(kTag) + "load_backup_file: filename = " + debug_quoted(filename) + "\n");
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto inside = name_inside_folder(filename);
  if (!inside) return fail(inside.error());
  fs::path in_backup = fs::path(kBackupFolder) / *inside;
  s.console.out(std::string(kTag) + "load_backup_file: szukam pliku " + (*dir / in_backup).string() + "\n");
  // Goes through read_text_on_drive, so a file that is not UTF-8 is also logged as an error.
  auto text = read_text_on_drive(*dir, in_backup);
  if (!text) {
    s.console.out(std::string(kTag) + "load_backup_file: error: " + text.error() + "\n" + std::string(kTag) +
                  "load_backup_file: read_to_string zwróciło błąd\n");
  }
  return text;
}

Result<std::vector<std::string>> list_backup_files(const host::Services& s) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto listed = list_below(*dir, kBackupFolder);
  if (!listed) return fail(listed.error());
  std::vector<std::string> names;
  // An empty inner value gives an empty list, not an error.
  if (*listed) {
    for (auto& name : **listed) {
      if (is_utf8(name) && name.ends_with(".json")) names.push_back(std::move(name));
    }
  }
  // Descending byte order, not numeric: "backup-2.json" comes before "backup-10.json".
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

Status clear_backup_files(const host::Services& s) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  return remove_files_below(*dir, kBackupFolder);
}

Status save_exam_html(const host::Services& s, std::string_view path, std::string_view html) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto inside = name_inside_folder(path);
  if (!inside) return fail(inside.error());
  // The HTML lies directly below the executable's folder, at the name's own relative path.
  return replace_on_drive(*dir, *inside, html);
}

Result<std::string> load_exam_html(const host::Services& s, std::string_view path) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto inside = name_inside_folder(path);
  if (!inside) return fail(inside.error());
  return read_text_on_drive(*dir, *inside);
}

Status save_binary_pdf(const host::Services& s, std::string_view filename, std::span<const std::uint8_t> data) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto inside = name_inside_folder(filename);
  if (!inside) return fail(inside.error());
  // A failure here is only logged. The write below is still tried and reports its own failure.
  if (auto made = make_folders_below(kDrive, *dir, kWorkFolder); !made)
    s.console.err("[save_binary_pdf] mkdir " + work_folder(*dir).string() + " error: " + made.error() + "\n");
  // Subfolders of the name are not made: a missing one fails the write.
  auto written = replace_below(kDrive, *dir, fs::path(kWorkFolder) / *inside, data, false);
  if (!written) return fail(written.error().error);
  return {};
}

}  // namespace kestrio::storage
