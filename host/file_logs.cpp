#include "host/file_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text.h"

namespace kestrio::host {

namespace fs = std::filesystem;

Status append_to_file(const fs::path& path, std::string_view text) {
  // One open, one write, one close: O_APPEND keeps lines of concurrent writers whole.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(os_error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

fs::path in_created_folder(const fs::path& folder, const std::string& file) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder / file;
}

}  // namespace

fs::path FileLogs::exe_dir() const {
  auto exe = exe_.path();
  if (!exe || !exe->has_parent_path()) return ".";
  return exe->parent_path();
}

fs::path FileLogs::sys_log_path() const {
  return in_created_folder(exe_dir() / "app_log", "logi_sys_dev_" + clock_.format_local("%Y_%m_%d") + ".txt");
}

fs::path FileLogs::user_log_path() const {
  return in_created_folder(exe_dir() / "app_log", "kestrio_" + clock_.format_local("%Y_%m_%d") + ".txt");
}

fs::path FileLogs::local_user_log_path() const {
  auto local = env_.get("LOCALAPPDATA");
  fs::path base = local ? fs::path(*local) : env_.temp_dir();
  return in_created_folder(base / "kestrio" / "app_log", "kestrio_" + clock_.format_local("%Y_%m_%d") + ".txt");
}

std::string FileLogs::line(std::string_view stamp, std::string_view message) const {
  std::string text;
  text.reserve(stamp.size() + message.size() + 4);
  text.append(stamp).append(" | ").append(message).append("\n");
  return text;
}

void FileLogs::write_sys_log(std::string_view message) {
  (void)append_to_file(sys_log_path(), line(clock_.format_local("%Y-%m-%d %H:%M:%S"), message));
}

Status FileLogs::write_user_log(std::string_view message) {
  auto path = user_log_path();
  std::string stamp = clock_.format_local("%Y-%m-%d %H:%M:%S");
  std::string text = line(stamp, message);
  if (append_to_file(path, text)) return {};
  auto local = local_user_log_path();
  (void)append_to_file(local, stamp + " | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n");
  return append_to_file(local, text);
}

}  // namespace kestrio::host
