// The real clock, environment and executable on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/file_owner.h"
#include "platform/session_user.h"
#include "platform/supervisor_channel.h"
#include "platform/text.h"
#include "platform/user_dirs.h"

namespace kestrio::platform {

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now_unix() const override { return static_cast<std::int64_t>(std::time(nullptr)); }
  std::int64_t now_unix_millis() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
  std::string format_local(const char* format) const override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
  }
  Result<std::string> format_local_at(std::int64_t unix_seconds, const char* format) const override {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return fail(os_error_text(errno));
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
  }
};

std::optional<std::string> raw_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (utf8_lossy(text) != text) return std::nullopt;
  return text;
}

// An XDG variable counts only with an absolute path, as the XDG rules say.
std::optional<std::filesystem::path> xdg_variable(const char* name) {
  auto value = raw_variable(name);
  if (!value || !value->starts_with('/')) return std::nullopt;
  return std::filesystem::path(*value);
}

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    if (name == "HOME") {
      auto home = session_home();
      if (!home) return std::nullopt;
      return home->string();
    }
    if (name == "LOCALAPPDATA") {
      // The session user's, as the relaunch passes it through (pkexec keeps
      // nothing of root's own).
      if (auto data = xdg_variable("XDG_DATA_HOME")) return data->string();
      auto home = session_home();
      if (!home) return std::nullopt;
      return (*home / ".local" / "share").string();
    }
    if (name == "USERPROFILE") return std::nullopt;
    return raw_variable(std::string(name).c_str());
  }
  std::filesystem::path temp_dir() const override {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
  }
  Result<std::filesystem::path> download_dir() const override {
    auto home = session_home();
    if (!home) return fail("unknown path");
    return downloads_of(*home);
  }
  std::filesystem::path downloads_of(const std::filesystem::path& home) const override {
    std::optional<std::string> text;
    {
      // Read as the session user would read it, in their own folder.
      ScopedFileOwner as(session_file_owner());
      if (as.status()) text = read_user_dirs(home, xdg_variable("XDG_CONFIG_HOME"));
    }
    if (text) {
      if (auto dir = xdg_download_dir(*text, home)) return *dir;
    }
    return home / "Downloads";
  }
  std::optional<FileOwner> user_file_owner() const override { return session_file_owner(); }
  Result<bool> is_elevated() const override {
    return elevation_of(supervisor_link(), static_cast<std::uint32_t>(geteuid()));
  }
  Result<std::filesystem::path> current_dir() const override {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return fail(os_error_text(ec.value()));
    return dir;
  }

 private:
  static std::optional<std::filesystem::path> session_home() {
    return platform::session_home(raw_variable("HOME"), session_user(), static_cast<std::uint32_t>(geteuid()));
  }
};

Result<std::filesystem::path> read_exe_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec.value()));
  return p;
}

// The path the program was started from. /proc/self/exe follows the file: once
// the drive it runs from is detached it reads "/kestrio", which would make the
// root file system look like the program's folder. So it is read once, before
// main, and kept.
const Result<std::filesystem::path>& start_path() {
  static const Result<std::filesystem::path> path = read_exe_path();
  return path;
}
[[maybe_unused]] const bool start_path_read = start_path().has_value();

// The mount that holds `path`, links followed.
Result<std::uint64_t> mount_of(const std::filesystem::path& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) != 0) return fail(os_error_text(errno));
  if (!(info.stx_mask & STATX_MNT_ID)) return fail(os_error_text(ENOTSUP));
  return static_cast<std::uint64_t>(info.stx_mnt_id);
}

class RunningExecutable final : public Executable {
 public:
  Result<std::filesystem::path> path() const override { return start_path(); }
  // A drive put back at the same place counts again.
  Status in_place() const override {
    const auto& exe = start_path();
    if (!exe) return fail(exe.error());
    auto file = mount_of(*exe);
    if (!file) return fail(file.error());
    auto folder = mount_of(exe->parent_path());
    if (!folder) return fail(folder.error());
    if (*file != *folder) return fail(os_error_text(ENODEV));
    return {};
  }
  unsigned pid() const override { return static_cast<unsigned>(getpid()); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Environment& system_environment() {
  static SystemEnvironment env;
  return env;
}

Executable& running_executable() {
  static RunningExecutable exe;
  return exe;
}

}  // namespace kestrio::platform
