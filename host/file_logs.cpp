#include "host/file_logs.h"

#include "storage/file_io.h"
#include "storage/user_folder_io.h"

namespace kestrio::host {

namespace fs = std::filesystem;

Status append_to_file(const fs::path& path, std::string_view text) { return storage::append_file(path, text); }

namespace {

fs::path in_created_folder(const fs::path& folder, const std::string& file) {
  (void)storage::create_dir_all(folder);  // a failure shows in the open that follows
  return folder / file;
}

std::string line(std::string_view stamp, std::string_view message) {
  std::string text;
  text.reserve(stamp.size() + message.size() + 4);
  text.append(stamp).append(" | ").append(message).append("\n");
  return text;
}

}  // namespace

fs::path FileLogs::exe_dir() const {
  auto exe = exe_.path();
  if (!exe || !exe->has_relative_path() || exe->parent_path().empty()) return ".";
  return exe->parent_path();
}

std::string FileLogs::stamp() const { return clock_.format_local("%Y-%m-%d %H:%M:%S"); }

fs::path FileLogs::drive_log(std::string_view prefix) const {
  std::string file = std::string(prefix) + clock_.format_local("%Y_%m_%d") + ".txt";
  // Once the drive is gone its folder is not made anew beneath the mount point.
  if (!exe_.in_place()) return exe_dir() / "app_log" / file;
  return in_created_folder(exe_dir() / "app_log", file);
}

fs::path FileLogs::sys_log_path() const { return drive_log("logi_sys_dev_"); }

fs::path FileLogs::user_log_path() const { return drive_log("kestrio_"); }

fs::path FileLogs::local_data_dir() const {
  auto local = env_.get("LOCALAPPDATA");
  return local ? fs::path(*local) : env_.temp_dir();
}

fs::path FileLogs::local_inside() const {
  return fs::path("kestrio") / "app_log" / ("kestrio_" + clock_.format_local("%Y_%m_%d") + ".txt");
}

fs::path FileLogs::local_user_log_path() const {
  fs::path base = local_data_dir(), inside = local_inside();
  // A failure shows in the append that follows.
  (void)storage::make_user_folders(env_.user_file_owner(), base, inside.parent_path());
  return base / inside;
}

Status FileLogs::append_local(std::string_view text) const {
  return storage::append_user_file(env_.user_file_owner(), local_data_dir(), local_inside(), text);
}

Status FileLogs::empty_local_user_log() const {
  return storage::empty_user_file_if_present(env_.user_file_owner(), local_data_dir(), local_inside());
}

void FileLogs::write_sys_log(std::string_view message) {
  if (!exe_.in_place()) return;  // the drive is gone, and its log with it
  auto path = sys_log_path();
  (void)append_to_file(path, line(stamp(), message));
}

Status FileLogs::write_user_log(std::string_view message) {
  auto path = user_log_path();
  std::string time = stamp();
  std::string text = line(time, message);
  if (exe_.in_place() && append_to_file(path, text)) return {};
  // The drive is gone, full or read-only: keep the line on this computer.
  (void)local_user_log_path();
  (void)append_local(time + std::string(kLocalLogNotice));
  return append_local(text);
}

}  // namespace kestrio::host
