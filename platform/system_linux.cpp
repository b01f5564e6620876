// The real clock, environment and executable on Linux.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/text.h"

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

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    std::string text(value);
    if (utf8_lossy(text) != text) return std::nullopt;
    return text;
  }
  std::filesystem::path temp_dir() const override {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
  }
  Result<std::filesystem::path> download_dir() const override {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir && *dir) return std::filesystem::path(dir);
    const char* home = g_get_home_dir();
    if (home && *home) return std::filesystem::path(home) / "Downloads";
    return fail("unknown path");
  }
  Result<bool> is_elevated() const override { return geteuid() == 0; }
  Result<std::filesystem::path> current_dir() const override {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return fail(os_error_text(ec.value()));
    return dir;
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

class RunningExecutable final : public Executable {
 public:
  Result<std::filesystem::path> path() const override { return start_path(); }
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
