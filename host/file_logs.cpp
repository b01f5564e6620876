#include "host/file_logs.h"

#include "storage/folder_io.h"

namespace kestrio::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogFolder = "app_log";
constexpr std::string_view kSysLog = "logi_sys_dev_";
constexpr std::string_view kUserLog = "kestrio_";

// The drive's files are opened with the process's own identity.
const storage::Owner kDrive = std::nullopt;

std::string line(std::string_view stamp, std::string_view message) {
  std::string text;
  text.reserve(stamp.size() + message.size() + 4);
  text.append(stamp).append(" | ").append(message).append("\n");
  return text;
}

}  // namespace

Status append_to_file(const fs::path& root, const fs::path& inside, std::string_view text) {
  return storage::append_below(kDrive, root, inside, text);
}

fs::path FileLogs::exe_dir() const {
  auto exe = exe_.path();
  if (!exe || !exe->has_relative_path() || exe->parent_path().empty()) return ".";
  return exe->parent_path();
}

std::string FileLogs::stamp() const { return clock_.format_local("%Y-%m-%d %H:%M:%S"); }

fs::path FileLogs::drive_log(std::string_view prefix) const {
  // Once the drive is gone its folder is not made anew beneath the mount point.
  if (exe_.in_place()) (void)storage::make_folders_below(kDrive, exe_dir(), kLogFolder);  // a failure shows in the open that follows
  return fs::path(kLogFolder) / (std::string(prefix) + clock_.format_local("%Y_%m_%d") + ".txt");
}

fs::path FileLogs::sys_log_path() const { return exe_dir() / drive_log(kSysLog); }

fs::path FileLogs::user_log_path() const { return exe_dir() / drive_log(kUserLog); }

fs::path FileLogs::local_data_dir() const {
  auto local = env_.get("LOCALAPPDATA");
  return local ? fs::path(*local) : env_.temp_dir();
}

fs::path FileLogs::local_inside() const {
  return fs::path("kestrio") / kLogFolder / (std::string(kUserLog) + clock_.format_local("%Y_%m_%d") + ".txt");
}

fs::path FileLogs::local_user_log_path() const {
  fs::path base = local_data_dir(), inside = local_inside();
  // A failure shows in the append that follows.
  (void)storage::make_folders_below(env_.user_file_owner(), base, inside.parent_path());
  return base / inside;
}

Status FileLogs::append_local(std::string_view text) const {
  return storage::append_below(env_.user_file_owner(), local_data_dir(), local_inside(), text);
}

Result<std::optional<std::string>> FileLogs::read_sys_log() const {
  return storage::read_below_if_present(kDrive, exe_dir(), drive_log(kSysLog));
}

Result<std::optional<std::string>> FileLogs::read_user_log() const {
  return storage::read_below_if_present(kDrive, exe_dir(), drive_log(kUserLog));
}

Status FileLogs::empty_sys_log() const { return storage::empty_below_if_present(kDrive, exe_dir(), drive_log(kSysLog)); }

Status FileLogs::empty_user_log() const {
  return storage::empty_below_if_present(kDrive, exe_dir(), drive_log(kUserLog));
}

Status FileLogs::empty_local_user_log() const {
  return storage::empty_below_if_present(env_.user_file_owner(), local_data_dir(), local_inside());
}

void FileLogs::write_sys_log(std::string_view message) {
  if (!exe_.in_place()) return;  // the drive is gone, and its log with it
  (void)append_to_file(exe_dir(), drive_log(kSysLog), line(stamp(), message));
}

Status FileLogs::write_user_log(std::string_view message) {
  fs::path inside = drive_log(kUserLog);
  std::string time = stamp();
  std::string text = line(time, message);
  if (exe_.in_place() && append_to_file(exe_dir(), inside, text)) return {};
  // The drive is gone, full or read-only: keep the line on this computer.
  (void)local_user_log_path();
  (void)append_local(time + std::string(kLocalLogNotice));
  return append_local(text);
}

}  // namespace kestrio::host
