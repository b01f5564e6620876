#pragma once
// Where the work files go, how a caller's name is placed inside its folder,
// and how a whole file is written with its folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/result.h"
#include "storage/folder_io.h"

namespace kestrio::storage {

// The folder of the running executable. When its path cannot be obtained, or
// no longer leads to the executable's drive (the drive was pulled), the error is
// `error_prefix` + the system's text; when it has no parent, `no_parent`.
Result<std::filesystem::path> exe_folder(const platform::Executable& exe, std::string_view error_prefix,
                                         std::string_view no_parent);
inline constexpr std::string_view kWorkFolder = "praca";
inline constexpr std::string_view kBackupFolder = "backup";
inline std::filesystem::path work_folder(const std::filesystem::path& exe_dir) { return exe_dir / kWorkFolder; }
inline std::filesystem::path backup_folder(const std::filesystem::path& exe_dir) { return exe_dir / kBackupFolder; }

enum class HomeOrder { userprofile_first, home_first };
// USERPROFILE and HOME in the given order; a set variable counts even when empty.
Result<std::filesystem::path> home_folder(const platform::Environment& env, HomeOrder order,
                                          std::string_view missing);
// The Downloads folder of that home: the user's XDG download folder (Linux).
inline std::filesystem::path downloads_folder(const platform::Environment& env, const std::filesystem::path& home) {
  return env.downloads_of(home);
}
// The folder, below Downloads, of the copies of the backups.
inline constexpr std::string_view kBackupCopyFolder = "kestrio_backup";

// A caller's name as a path relative to its folder: components separated by
// "/" or "\". A root, a drive prefix, a ".." component or a NUL character is
// refused, so that the result can never lie outside the folder.
Result<std::filesystem::path> name_inside_folder(std::string_view name);
// `folder` joined with the name; an empty name or "." gives the folder itself.
Result<std::filesystem::path> join_inside_folder(const std::filesystem::path& folder, std::string_view name);

// The folder that holds `path` ("" for a bare file name); nothing for the empty path or a root.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// Writes the file `inside` below `base` (the drive's root, or a folder of the
// session user) as `owner` (storage/folder_io.h): creates the target's folders
// (a failure only goes to the console), then replaces the target by a complete
// file holding `data` (an earlier file stays whole when the write fails).
Status write_all_bytes_in(const Owner& owner, const std::filesystem::path& base, const std::filesystem::path& inside,
                          std::span<const std::uint8_t> data, platform::Console& console);

// The text with each of < > : / \ | ? * and the double quote replaced by "-".
std::string safe_file_name(std::string_view text);

}  // namespace kestrio::storage
