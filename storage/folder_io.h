#pragma once
// The program's files below a folder that is taken as it is — the drive's root
// (the executable's folder: app_log, backup, praca) or a folder of the session
// user (Downloads, the local data folder) — and whole files written so that a
// failure never destroys what was there.
//
// Below `base` nothing is opened through a link, only regular files are read
// or written, nothing waits on a pipe, and what is made is private (folders
// 0700, files 0600): platform/beneath.h. `owner` is the identity the work runs
// with (platform/file_owner.h): the session user's for their folders while the
// process is root on their behalf, so that what is made belongs to them and
// nothing is reached that they could not reach themselves; nothing for the
// drive and for a process that is the user itself.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_owner.h"
#include "platform/result.h"

namespace kestrio::storage {

using Owner = std::optional<platform::FileOwner>;

// Which step of a write failed, on which path, and the system's text.
struct WriteFailure {
  enum class Step { mkdir, create, write, rename };
  Step step;
  std::filesystem::path path;
  std::string error;
};
using WriteStatus = std::expected<void, WriteFailure>;

// Replaces `folder` / `name` by a complete file holding `data`: the data go to
// a new temporary file in the same folder, are flushed to the disk, and the
// temporary file is renamed over the target only then. On any failure the
// temporary file is removed and an earlier target stays byte for byte. A
// target that is a folder is refused (create step) before anything is written.
// `folder` must exist and is taken as it is; the target is never followed
// (the rename replaces a link instead of writing through it).
WriteStatus replace_file(const std::filesystem::path& folder, const std::filesystem::path& name,
                         std::span<const std::uint8_t> data);

// The same for the file `inside` (a relative path) below `base`; its folders
// (and `base`) are made where missing unless `make_folders` is false.
WriteStatus replace_below(const Owner& owner, const std::filesystem::path& base, const std::filesystem::path& inside,
                          std::span<const std::uint8_t> data, bool make_folders = true);
// Makes the folders of `inside` below `base` (and `base` itself) where missing.
Status make_folders_below(const Owner& owner, const std::filesystem::path& base, const std::filesystem::path& inside);
// Appends `text` to the file `inside` below `base` in one write, creating the
// file but no folder.
Status append_below(const Owner& owner, const std::filesystem::path& base, const std::filesystem::path& inside,
                    std::string_view text);
// Empties the file `inside` below `base` when it exists (nothing is made).
// Here and in the three below, a file (or folder) does not exist when a folder
// on its way is missing or `base` itself cannot be reached (a drive that is gone).
Status empty_below_if_present(const Owner& owner, const std::filesystem::path& base,
                              const std::filesystem::path& inside);
// The whole content of the file `inside` below `base`; nothing when there is
// no such file (or no folder on its way).
Result<std::optional<std::string>> read_below_if_present(const Owner& owner, const std::filesystem::path& base,
                                                         const std::filesystem::path& inside);
// The same, a missing file being the system's not-found error.
Result<std::string> read_below(const Owner& owner, const std::filesystem::path& base,
                               const std::filesystem::path& inside);
// The names in the folder `inside` below `base`; nothing when it does not exist.
Result<std::optional<std::vector<std::string>>> list_below(const std::filesystem::path& base,
                                                           const std::filesystem::path& inside);
// Deletes every entry of the folder `inside` below `base` that is a regular
// file, links followed (a link is deleted, never what it names); subfolders
// stay. A folder that does not exist is success.
Status remove_files_below(const std::filesystem::path& base, const std::filesystem::path& inside);

}  // namespace kestrio::storage
