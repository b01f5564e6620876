#pragma once
// The XDG user folders file (~/.config/user-dirs.dirs), which names a user's
// Downloads folder (on a Polish desktop usually ~/Pobrane).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/session_user.h"

namespace kestrio::platform {

// The folder that `XDG_DOWNLOAD_DIR` names in the text of a user-dirs.dirs
// file, resolved against `home`: "$HOME/…" or an absolute path, in double
// quotes, the last such line counting. Nothing when the file names none, names
// another form, or names the home itself (which the format means as "none").
std::optional<std::filesystem::path> xdg_download_dir(std::string_view user_dirs, const std::filesystem::path& home);

// The text of the user's user-dirs.dirs: `config_home`/user-dirs.dirs when
// their XDG_CONFIG_HOME is set (an absolute path), else .config/user-dirs.dirs
// below `home` — never through a link below that folder, only a regular file
// of at most 64 KiB, without waiting on a pipe or a device. Nothing otherwise.
// Read with the calling thread's file-system identity.
std::optional<std::string> read_user_dirs(const std::filesystem::path& home,
                                          const std::optional<std::filesystem::path>& config_home);

// The session user's home as the program uses it: the process's own HOME when
// the process is that user (`effective_uid`), else (root serving them after an
// elevated relaunch, whose HOME pkexec made root's) their home from the password
// database.
std::optional<std::filesystem::path> session_home(const std::optional<std::string>& own_home,
                                                  const Result<SessionUser>& user, std::uint32_t effective_uid);

}  // namespace kestrio::platform
