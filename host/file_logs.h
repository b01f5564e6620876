#pragma once
// The dated log files next to the executable, and the user log's local copy.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/logs.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/result.h"

namespace kestrio::host {

// Appends `text` to the file `inside` below the folder `root`, creating the
// file (not its folder) when missing: never through a link below `root`, only
// to a regular file, never waiting on a pipe (storage/folder_io.h).
Status append_to_file(const std::filesystem::path& root, const std::filesystem::path& inside, std::string_view text);

// Nothing is kept between calls: every call finds its folder, formats the time,
// opens, writes and closes. The drive's two logs lie below its root, the
// executable's folder, and are opened as every file there is: never through a
// link, only as regular files, without waiting (a pipe planted at a log fails
// that one line and holds no thread); the folder and new files are private.
class FileLogs final : public Logs {
 public:
  FileLogs(const platform::Clock& clock, const platform::Environment& env, const platform::Executable& exe)
      : clock_(clock), env_(env), exe_(exe) {}

  // Today's files; each call creates the folder that holds the file. Once the
  // drive is gone (platform::Executable::in_place) nothing is written there:
  // system-log lines are lost with it, user-log lines go to the local copy.
  std::filesystem::path sys_log_path() const;
  std::filesystem::path user_log_path() const;
  // The local copy lies in the session user's local data folder (LOCALAPPDATA;
  // on Linux their $XDG_DATA_HOME, else ~/.local/share) and is theirs: it is
  // made and written with their file-system identity, never through a link,
  // new folders 0700 (storage/folder_io.h).
  std::filesystem::path local_user_log_path() const;
  // Today's system log and user log on the drive; nothing when the file does
  // not exist (each call creates the folder, as the paths do).
  Result<std::optional<std::string>> read_sys_log() const;
  Result<std::optional<std::string>> read_user_log() const;
  // Empty today's file when it exists.
  Status empty_sys_log() const;
  Status empty_user_log() const;
  Status empty_local_user_log() const;

  // Appends every message: the system log is where the error paths of every
  // subsystem leave their texts, and what the administrator panel shows.
  void write_sys_log(std::string_view message) override;
  Status write_user_log(std::string_view message) override;

 private:
  std::filesystem::path exe_dir() const;
  // Today's file of that name in the drive's log folder, the folder made while the drive is in place.
  std::filesystem::path drive_log(std::string_view prefix) const;
  std::string stamp() const;
  std::filesystem::path local_data_dir() const;
  std::filesystem::path local_inside() const;  // the local copy's path below that folder
  Status append_local(std::string_view text) const;

  const platform::Clock& clock_;
  const platform::Environment& env_;
  const platform::Executable& exe_;
};

// The text that precedes every user-log line that lands in the local copy.
inline constexpr std::string_view kLocalLogNotice = " | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n";

}  // namespace kestrio::host
