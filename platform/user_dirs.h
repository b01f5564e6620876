#pragma once
// The XDG user folders file (~/.config/user-dirs.dirs), which names a user's
// Downloads folder (on a Polish desktop usually ~/Pobrane).
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrio::platform {

// The folder that `XDG_DOWNLOAD_DIR` names in the text of a user-dirs.dirs
// file, resolved against `home`: "$HOME/…" or an absolute path, in double
// quotes, the last such line counting. Nothing when the file names none, names
// another form, or names the home itself (which the format means as "none").
std::optional<std::filesystem::path> xdg_download_dir(std::string_view user_dirs, const std::filesystem::path& home);

}  // namespace kestrio::platform
