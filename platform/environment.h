#pragma once
// Environment variables and the well-known folders derived from the system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_owner.h"
#include "platform/result.h"

namespace kestrio::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nothing when it is unset or not valid UTF-8. On Linux
  // the profile's variables stand for the session user's folders, also in a
  // copy elevated on their behalf (whose own HOME is root's): HOME is the
  // session user's home, LOCALAPPDATA their $XDG_DATA_HOME (else
  // ~/.local/share), USERPROFILE is never set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // The system's temporary folder.
  virtual std::filesystem::path temp_dir() const = 0;
  // The session user's download folder (as `downloads_of` their home); an error
  // text when there is none.
  virtual Result<std::filesystem::path> download_dir() const = 0;
  // The download folder of the user whose home is `home`: the XDG download
  // folder of their user-dirs.dirs, else home/Downloads.
  virtual std::filesystem::path downloads_of(const std::filesystem::path& home) const = 0;
  // Whom the files made in the session user's folders must belong to when the
  // process is not that user itself (see platform/file_owner.h).
  virtual std::optional<FileOwner> user_file_owner() const = 0;
  // Whether the process has administrator rights.
  virtual Result<bool> is_elevated() const = 0;
  // The process's current folder, or the system's description of why it is unknown.
  virtual Result<std::filesystem::path> current_dir() const = 0;
};

Environment& system_environment();

}  // namespace kestrio::platform
