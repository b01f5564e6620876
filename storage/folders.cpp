/*
 * Finds the program's folders (the executable's and the home from USERPROFILE or HOME), turns a
 * caller's name into a relative path that cannot leave its folder, and writes whole files below a
 * base folder through storage/folder_io.h. write_all_bytes_in first makes the folders, then
 * replaces the file without making any, and turns the failing step into the text callers show.
 */
#include "storage/folders.h"

#include <cerrno>
#include <vector>

#include "platform/text.h"
#include "storage/file_io.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

// The parent is checked before in_place, so a root such as "/" gives `no_parent` whatever the
// drive's state; for "/media/usb/kestrio" the result is "/media/usb".
Result<fs::path> exe_folder(const platform::Executable& exe, std::string_view error_prefix,
                            std::string_view no_parent) {
  auto path = exe.path();
  if (!path) return fail(std::string(error_prefix) + path.error());
  auto parent = parent_folder(*path);
  if (!parent || parent->empty()) return fail(std::string(no_parent));
  // A drive that is gone is not looked for beneath its mount point.
  if (auto here = exe.in_place(); !here) return fail(std::string(error_prefix) + here.error());
  return *parent;
}

// The first variable env.get returns a value for wins, even an empty one: USERPROFILE set to ""
// gives the empty path and HOME is not read.
Result<fs::path> home_folder(const platform::Environment& env, HomeOrder order, std::string_view missing) {
  const char* first = order == HomeOrder::userprofile_first ? "USERPROFILE" : "HOME";
  const char* second = order == HomeOrder::userprofile_first ? "HOME" : "USERPROFILE";
  if (auto value = env.get(first)) return fs::path(*value);
  if (auto value = env.get(second)) return fs::path(*value);
  return fail(std::string(missing));
}

Result<fs::path> name_inside_folder(std::string_view name) {
  auto refuse = [&] { return fail("Niedozwolona nazwa pliku (poza folderem docelowym): " + std::string(name)); };
  if (name.find('\0') != std::string_view::npos) return refuse();
  // A leading separator (which also catches "\\\\server\\share") or a letter with ':' at the very
  // start is refused; a colon later, as in "x/C:y", stays part of a component.
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return refuse();
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return refuse();
  fs::path out;
  size_t start = 0;
  // `start <= size` lets a trailing separator yield one empty last part, which is skipped like "."
  // parts, so "./a//b/" becomes "a/b"; only a whole ".." is refused, not "a..b".
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return refuse();
    if (!part.empty() && part != ".") out /= std::string(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

Result<fs::path> join_inside_folder(const fs::path& folder, std::string_view name) {
  auto inside = name_inside_folder(name);
  if (!inside) return inside;
  // Appending an empty path would leave a trailing separator on the folder.
  if (inside->empty()) return folder;
  return folder / *inside;
}

std::optional<fs::path> parent_folder(const fs::path& input) {
  fs::path path = input;
  // Trailing empty and "." names go first, so "a/b/" and "a/b/." both give "a"; an empty path or a
  // bare root has no parent.
  while (path.has_relative_path() && (path.filename().empty() || path.filename() == "."))
    path = path.parent_path();
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

Status write_all_bytes_in(const Owner& owner, const fs::path& base, const fs::path& inside,
                          std::span<const std::uint8_t> data, platform::Console& console) {
  fs::path target = inside.empty() ? base : base / inside;
  if (inside.empty()) return fail("File::create " + target.string() + " error: " + os_error_text(EISDIR));
  fs::path folders = inside.parent_path();
  // Only logged: the replace below makes no folders, so a folder still missing or refused comes
  // back from it as the error.
  if (auto made = make_folders_below(owner, base, folders); !made) {
    fs::path parent = folders.empty() ? base : base / folders;
    console.err("[write_all_bytes] mkdir " + parent.string() + " error: " + made.error() + "\n");
  }
  auto written = replace_below(owner, base, inside, data, false);
  if (!written) {
    // mkdir and create share the "File::create" wording, write and rename the "write_all" one;
    // either way an earlier target stays whole.
    switch (written.error().step) {
      case WriteFailure::Step::mkdir:  // a folder on the way is missing or refused
      case WriteFailure::Step::create:
        return fail("File::create " + target.string() + " error: " + written.error().error);
      case WriteFailure::Step::write:
      case WriteFailure::Step::rename:
        return fail("write_all " + target.string() + " error: " + written.error().error);
    }
  }
  return {};
}

std::string safe_file_name(std::string_view text) {
  std::string out(text);
  // Byte by byte: UTF-8 bytes above 0x7F are never touched, and the length never changes.
  for (char& c : out) {
    switch (c) {
      case '<': case '>': case ':': case '/': case '\\': case '|': case '?': case '*': case '"':
        c = '-';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace kestrio::storage
