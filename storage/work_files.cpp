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

std::unexpected<std::string> fs_fail(const std::error_code& ec) { return fail(os_error_text(ec.value())); }

Status write_with_parent(const fs::path& target, std::string_view content) {
  if (auto parent = parent_folder(target)) {
    if (auto made = create_dir_all(*parent); !made) return made;
  }
  return write_file(target, content);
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

  Status on_drive = [&]() -> Status {
    auto dir = exe_dir(s);
    if (!dir) return fail(dir.error());
    fs::path first = inside->empty() ? backup_folder(*dir) : backup_folder(*dir) / *inside;
    return write_with_parent(first, content);
  }();

  Status copy = [&]() -> Status {
    auto home = home_folder(s.env, HomeOrder::home_first, "Nie można znaleźć katalogu domowego");
    if (!home) return fail(home.error());
    if (inside->empty()) return fail(os_error_text(EISDIR));  // the folder itself is no file name
    // The copy lies in the session user's Downloads and is theirs.
    auto written = replace_user_file(s.env.user_file_owner(), downloads_folder(s.env, *home),
                                     fs::path(kBackupCopyFolder) / *inside,
                                     {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    if (!written) return fail(written.error().error);
    return {};
  }();

  if (!on_drive) return on_drive;
  return copy;
}

Result<std::string> load_backup_file(const host::Services& s, std::string_view filename) {
  s.console.out(std::string(kTag) + "load_backup_file: filename = " + debug_quoted(filename) + "\n");
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto path = join_inside_folder(backup_folder(*dir), filename);
  if (!path) return fail(path.error());
  s.console.out(std::string(kTag) + "load_backup_file: szukam pliku " + path->string() + "\n");
  auto text = read_text(*path);
  if (!text) {
    s.console.out(std::string(kTag) + "load_backup_file: error: " + text.error() + "\n" + std::string(kTag) +
                  "load_backup_file: read_to_string zwróciło błąd\n");
  }
  return text;
}

Result<std::vector<std::string>> list_backup_files(const host::Services& s) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  fs::path folder = backup_folder(*dir);
  if (!path_exists(folder)) return std::vector<std::string>{};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fs_fail(ec);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fs_fail(ec);
    std::string name = it->path().filename().string();
    if (is_utf8(name) && name.ends_with(".json")) names.push_back(std::move(name));
  }
  if (ec) return fs_fail(ec);
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

Status clear_backup_files(const host::Services& s) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  fs::path folder = backup_folder(*dir);
  if (!path_exists(folder)) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fs_fail(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fs_fail(ec);
    std::error_code kind;
    if (!fs::is_regular_file(it->path(), kind)) continue;
    if (!fs::remove(it->path(), ec) || ec) return ec ? fs_fail(ec) : fail(os_error_text(ENOENT));
  }
  if (ec) return fs_fail(ec);
  return {};
}

Status save_exam_html(const host::Services& s, std::string_view path, std::string_view html) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto target = join_inside_folder(*dir, path);
  if (!target) return fail(target.error());
  return write_with_parent(*target, html);
}

Result<std::string> load_exam_html(const host::Services& s, std::string_view path) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  auto target = join_inside_folder(*dir, path);
  if (!target) return fail(target.error());
  return read_text(*target);
}

Status save_binary_pdf(const host::Services& s, std::string_view filename, std::span<const std::uint8_t> data) {
  auto dir = exe_dir(s);
  if (!dir) return fail(dir.error());
  fs::path work = work_folder(*dir);
  auto target = join_inside_folder(work, filename);
  if (!target) return fail(target.error());
  if (auto made = create_dir_all(work); !made)
    s.console.err("[save_binary_pdf] mkdir " + work.string() + " error: " + made.error() + "\n");
  return write_file(*target, data);
}

}  // namespace kestrio::storage
