/*
 * Test doubles for the platform interfaces. Each fake answers from public fields that a test sets
 * beforehand and, where a call has an effect, records what it was asked in public vectors or
 * counters that the test reads afterwards. The fakes share no state with one another, so a test
 * wires up only those its code under test uses. FakeConsole and FakePrograms lock a mutex around
 * each call, so calls made from several threads still leave whole entries; the other fakes take no
 * lock. The defaults fit together: FakeExecutable's path lies under FakeMounts' second mount
 * point, so the two give mount id 2 with no setup.
 */
#pragma once
// Test doubles of the platform interfaces (header only; used by *_test.cpp).
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/desktop_screen.h"
#include "platform/desktop_settings.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/power_supply.h"
#include "platform/processes.h"
#include "platform/mounts.h"
#include "platform/program_runner.h"
#include "platform/volume_serial.h"

namespace kestrio::platform {

// A clock that shows whatever the test sets; local time is UTC.
class FakeClock final : public Clock {
 public:
  // Seconds since the Unix epoch; a test moves time by assigning here.
  std::int64_t now = 1'700'000'000;
  std::int64_t now_unix() const override { return now; }
  // Formats with gmtime_r, so local time is UTC whatever the host's time zone is. strftime returns
  // 0 when the result would not fit the 128-byte buffer, which gives an empty string.
  std::string format_local(const char* format) const override {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[128];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
  }
  Result<std::string> format_local_at(std::int64_t unix_seconds, const char* format) const override {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    // gmtime_r fails when the year of unix_seconds does not fit struct tm, so a test can reach
    // this error path by passing a huge value.
    if (!gmtime_r(&t, &tm)) return fail("Value too large for defined data type (os error 75)");
    char buffer[128];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
  }
};

// Keeps what would have gone to the console.
class FakeConsole final : public Console {
 public:
  void out(std::string_view text) override {
    std::lock_guard lock(mutex_);
    out_text.append(text);
  }
  void err(std::string_view text) override {
    std::lock_guard lock(mutex_);
    err_text.append(text);
  }
  // Only appended to, under the lock; a test reads these without the lock, so only after the
  // writing threads have finished.
  std::string out_text, err_text;

 private:
  std::mutex mutex_;
};

class FakeEnvironment final : public Environment {
 public:
  std::map<std::string, std::string> vars;
  std::filesystem::path temp = "/tmp";
  // By default the download folder and the current folder are unknown and the process is elevated,
  // so a test sets only what it varies.
  Result<std::filesystem::path> downloads = fail("unknown path");
  Result<bool> elevated = true;
  Result<std::filesystem::path> cwd = fail("No such file or directory (os error 2)");
  std::optional<std::string> get(std::string_view name) const override {
    // Copies the name into a std::string because the map's comparator does not look up by
    // string_view.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::filesystem::path temp_dir() const override { return temp; }
  // Empty by default, which means the process is the session user and its files need no other
  // owner.
  std::optional<FileOwner> owner;
  Result<std::filesystem::path> download_dir() const override { return downloads; }
  // Reads no user-dirs.dirs and always answers home/Downloads; for example, /home/u gives
  // /home/u/Downloads.
  std::filesystem::path downloads_of(const std::filesystem::path& home) const override { return home / "Downloads"; }
  std::optional<FileOwner> user_file_owner() const override { return owner; }
  Result<bool> is_elevated() const override { return elevated; }
  Result<std::filesystem::path> current_dir() const override { return cwd; }
};

class FakeExecutable final : public Executable {
 public:
  Result<std::filesystem::path> exe = std::filesystem::path("/media/usb/kestrio");
  Status place = {};  // an error: the drive is gone
  unsigned own_pid = 4242;
  Result<std::filesystem::path> path() const override { return exe; }
  Status in_place() const override { return place; }
  unsigned pid() const override { return own_pid; }
};

// Answers each program by name from a script; records every call.
class FakePrograms final : public ProgramRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };
  std::map<std::string, Result<ProgramOutput>> answers;  // by program name
  std::vector<Call> calls;
  Result<ProgramOutput> run(const std::string& program, const std::vector<std::string>& args) override {
    std::lock_guard lock(mutex_);
    // The call is recorded before the lookup, so calls to programs without an answer still appear
    // in calls.
    calls.push_back({program, args});
    auto it = answers.find(program);
    // A program with no scripted answer fails as if it were not installed.
    if (it == answers.end()) return fail("No such file or directory (os error 2)");
    return it->second;
  }

 private:
  std::mutex mutex_;
};

// A desktop whose windows the test lists; closing removes a window.
class FakeDesktop final : public Desktop {
 public:
  Result<std::vector<DesktopWindow>> windows = std::vector<DesktopWindow>{};
  Result<std::optional<DesktopWindow>> active = std::optional<DesktopWindow>{};
  std::vector<std::uint64_t> closed;
  Result<std::vector<DesktopWindow>> client_windows() override { return windows; }
  Result<std::optional<DesktopWindow>> active_window() override { return active; }
  // Records each id in call order and always reports success.
  Status close_window(std::uint64_t id) override {
    closed.push_back(id);
    return {};
  }
};

// Processes by pid; kill_tree records the pid and answers `kill_answer`.
class FakeProcesses final : public Processes {
 public:
  std::map<std::uint32_t, ProcessInfo> table;
  std::vector<std::uint32_t> killed;
  Status kill_answer;
  std::uint32_t session = 0;
  std::uint32_t session_uid() const override { return session; }
  std::optional<ProcessInfo> info(std::uint32_t pid) override {
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
  // Each call is recorded, repeated pids included, and every call answers the same kill_answer.
  Status kill_tree(std::uint32_t pid) override {
    killed.push_back(pid);
    return kill_answer;
  }
};

// A mount table set by the test. A path belongs to the entry whose mount point
// is its longest leading folder; roots in `gone` cannot be queried.
class FakeMounts final : public Mounts {
 public:
  Result<std::vector<MountEntry>> table = std::vector<MountEntry>{
      {1, "/", "ext4", "/dev/vda1"}, {2, "/media/usb", "vfat", "/dev/sdb1"}};
  std::set<std::string> gone;
  Result<std::vector<MountEntry>> list() const override { return table; }
  Result<std::uint64_t> mount_id_of(const std::filesystem::path& path) const override {
    // When the table itself is an error, every lookup fails with that same text.
    if (!table) return fail(table.error());
    const MountEntry* best = nullptr;
    std::string text = path.string();
    for (const auto& m : *table) {
      std::string prefix = m.mount_point.ends_with('/') ? m.mount_point : m.mount_point + "/";
      bool inside = text == m.mount_point || text.starts_with(prefix);
      // For /media/usb/kestrio both / and /media/usb match, and the longer /media/usb wins (id 2).
      // /media/usbstick matches only /, because the trailing slash on the prefix keeps /media/usb
      // from matching a sibling name.
      if (inside && (!best || m.mount_point.size() > best->mount_point.size())) best = &m;
    }
    // Only the winning mount is checked against gone, so a path under a gone /media/usb fails
    // instead of falling back to /.
    if (!best || gone.count(best->mount_point)) return fail("No such file or directory (os error 2)");
    return best->id;
  }
  // Compares the text of root exactly, so /media/usb/ and /media/usb count as different roots
  // here.
  bool can_query(const std::filesystem::path& root) const override { return !gone.count(root.string()); }
};

class FakeDesktopSettings final : public DesktopSettings {
 public:
  std::optional<bool> autorun = false;
  std::optional<bool> autorun_never() override { return autorun; }
};

class FakeBatteries final : public Batteries {
 public:
  Status opened;
  Result<std::vector<Result<BatteryState>>> list = std::vector<Result<BatteryState>>{};
  Status open() override { return opened; }
  bool mains = false;
  Result<std::vector<Result<BatteryState>>> batteries() override { return list; }
  bool mains_online() override { return mains; }
};

class FakeScreen final : public Screen {
 public:
  Result<int> dpi = 96;
  Result<int> logical_dpi() override { return dpi; }
};

// Answers every device with `serial`; records the devices asked about.
class FakeVolumeSerials final : public VolumeSerials {
 public:
  Result<std::optional<std::string>> serial = std::optional<std::string>{};
  // Mutable so that the const read() can count its calls, which lets a test check how often
  // serials were read.
  mutable int reads = 0;
  Result<std::optional<std::string>> read() const override {
    ++reads;
    return serial;
  }
};

}  // namespace kestrio::platform
