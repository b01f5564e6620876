#pragma once
// Whole files written so that a failure never destroys what was there, and the
// files the program keeps in the session user's own folders.
//
// In the user's folders (Downloads, the local data folder) the folder named by
// the user's settings (`base`) is taken as it is: it is theirs. Below it every
// component is opened on its own without following a link — a link planted
// there is refused with the system's "Too many levels of symbolic links" —,
// missing folders are made with mode 0700, and all of it runs with the session
// user's file-system identity (platform/file_owner.h), so that what is made
// belongs to them and nothing is reached that they could not reach themselves.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
// `folder` must exist; it is opened following links, the target is never
// followed (the rename replaces a link instead of writing through it).
WriteStatus replace_file(const std::filesystem::path& folder, const std::filesystem::path& name,
                         std::span<const std::uint8_t> data);

// The same below a folder of the session user: `inside` is the file's path
// relative to `base`; its folders are made (0700) where missing.
WriteStatus replace_user_file(const Owner& owner, const std::filesystem::path& base,
                              const std::filesystem::path& inside, std::span<const std::uint8_t> data);
// Makes the folders of `inside` below `base` (and `base` itself) where missing.
Status make_user_folders(const Owner& owner, const std::filesystem::path& base, const std::filesystem::path& inside);
// Appends `text` to the file `inside` below `base`, creating the file but no folder.
Status append_user_file(const Owner& owner, const std::filesystem::path& base, const std::filesystem::path& inside,
                        std::string_view text);
// Empties the file `inside` below `base` when it exists.
Status empty_user_file_if_present(const Owner& owner, const std::filesystem::path& base,
                                  const std::filesystem::path& inside);
// The whole content of the file `inside` below `base`.
Result<std::string> read_user_file(const Owner& owner, const std::filesystem::path& base,
                                   const std::filesystem::path& inside);

}  // namespace kestrio::storage
