/*
 * Fakes that record instead of acting: the logs keep each message in memory, the window keeps the
 * names of the operations asked of it and the callbacks it was handed, the app runs every task and
 * main-thread job at once on the caller's thread, and the relaunch gate answers from fixed values
 * without looking at a file. FakeServices owns one of each fake and binds them by reference into
 * one Services value a command can be called with. A test sets the fakes' public fields, calls the
 * code, then reads back what it left in them.
 */
#pragma once
// Test doubles of the framework and the logs, and a Services bundle of fakes.
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/app.h"
#include "guards/credential_store_fakes.h"
#include "host/logs.h"
#include "host/services.h"
#include "platform/fakes.h"

namespace kestrio::host {

// Keeps every message in call order under one lock, so several threads may log at once;
// write_user_log never fails, so a caller's fallback path is not reached through this fake.
class RecordingLogs final : public Logs {
 public:
  std::vector<std::string> sys, user;
  void write_sys_log(std::string_view message) override {
    std::lock_guard lock(mutex_);
    sys.emplace_back(message);
  }
  Status write_user_log(std::string_view message) override {
    std::lock_guard lock(mutex_);
    user.emplace_back(message);
    return {};
  }

 private:
  std::mutex mutex_;
};

// Every state change succeeds and appends its name to operations, so a test can check the order of
// calls; request_close only counts. The key filter and both callbacks stay in public fields so a
// test can call them as the framework would, grab_lost() for a lost grab, for instance.
class FakeWindow final : public framework::Window {
 public:
  int close_requests = 0;
  std::vector<std::string> operations;
  std::string label() const override { return "main"; }
  Status set_fullscreen(bool) override { return record("fullscreen"); }
  Status set_always_on_top(bool) override { return record("always_on_top"); }
  Status show() override { return record("show"); }
  Status set_focus() override { return record("focus"); }
  Status hide() override { return record("hide"); }
  Status request_close() override {
    ++close_requests;
    return {};
  }
  void set_key_filter(framework::KeyFilter f, std::function<void()> lost) override {
    key_filter = std::move(f);
    grab_lost = std::move(lost);
  }
  void keep_in_place(std::function<void(framework::WindowChange)> changed) override {
    place_changed = std::move(changed);
  }
  framework::KeyFilter key_filter;
  std::function<void()> grab_lost;
  std::function<void(framework::WindowChange)> place_changed;

 private:
  Status record(std::string op) {
    operations.push_back(std::move(op));
    return {};
  }
};

// Tasks run at once on the calling thread; events are recorded.
class FakeApp final : public framework::App {
 public:
  FakeWindow main_window;
  bool has_window = true;
  std::vector<int> exit_codes;
  std::vector<std::pair<std::string, Json>> events;
  int tasks = 0;
  // Both paths fail until a test sets them, so by default code that needs the executable's or the
  // download folder takes its error path.
  Result<std::filesystem::path> exe_dir = fail("unknown path");
  Result<std::filesystem::path> downloads = fail("unknown path");

  // Only the label main is known, and only while has_window holds; clearing has_window makes the
  // window missing.
  framework::Window* window(std::string_view label) override {
    return has_window && label == "main" ? &main_window : nullptr;
  }
  void exit(int code) override { exit_codes.push_back(code); }
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), payload);
  }
  void run_on_main(std::function<void()> work) override { work(); }
  // Counts the task, then runs it inline, so work a command spawns has finished when the command
  // returns.
  void spawn_task(std::function<void()> work) override {
    ++tasks;
    work();
  }
  Result<std::filesystem::path> executable_dir() override { return exe_dir; }
  Result<std::filesystem::path> download_dir() override { return downloads; }

 private:
  std::mutex mutex_;
};

// The relaunch's gate of a computer where the session user is an
// administrator (a member of `sudo`), or, switched off, one where they are
// not and own the copy: no file is looked at.
class FakeRelaunchGate final : public GateSystem {
 public:
  // Switched off, database_groups lists no group, while node still gives the current user as owner
  // of every file.
  bool administrator = true;

  Result<std::filesystem::path> real_path(const std::filesystem::path& path) const override { return path; }
  Result<GateNode> node(const std::filesystem::path&) const override {
    // Every path is a regular file (the 0100000 bit) with permissions 0755, owned by the process's
    // real user and group 0.
    return GateNode{.uid = static_cast<std::uint32_t>(getuid()), .gid = 0, .mode = 0100755};
  }
  Result<GateFileSystem> file_system(const std::filesystem::path&) const override {
    return GateFileSystem{.type = "ext4", .keeps_owners = true, .nosuid = false};
  }
  bool user_may_write(const std::filesystem::path&) const override { return true; }
  std::vector<std::uint32_t> database_groups(std::uint32_t) const override {
    return administrator ? std::vector<std::uint32_t>{kSudo} : std::vector<std::uint32_t>{};
  }
  std::vector<std::uint32_t> process_groups() const override { return {}; }
  std::optional<std::uint32_t> group_named(std::string_view name) const override {
    if (name == "sudo") return kSudo;
    return std::nullopt;
  }

 private:
  // The id group_named gives for sudo and database_groups lists; process_groups is always empty,
  // so only the account database can make the user an administrator.
  static constexpr std::uint32_t kSudo = 27;
};

// Everything a command may reach, as fakes.
struct FakeServices {
  // Declared above services, which holds references to each of them: members are built in
  // declaration order, so they must stay above it. RecordingLogs' mutex keeps FakeServices from
  // being copied or moved, which would leave a copy's services pointing into the original.
  platform::FakeClock clock;
  platform::FakeEnvironment env;
  platform::FakeExecutable exe;
  platform::FakePrograms programs;
  RecordingLogs logs;
  platform::FakeConsole console;
  platform::FakeDesktop desktop;
  platform::FakeProcesses processes;
  guards::FakeCredentialStore credentials;
  platform::FakeMounts mounts;
  platform::FakeDesktopSettings desktop_settings;
  platform::FakeBatteries batteries;
  platform::FakeScreen screen;
  platform::FakeVolumeSerials volume_serials;
  FakeRelaunchGate relaunch_gate;
  DriveMemory drive_memory;
  // No program of that path: a test that relaunches names its stand-in.
  Services services{clock,     env,         exe,    programs,         logs,      console,       desktop,
                    processes, credentials, mounts, desktop_settings, batteries, screen,        volume_serials,
                    relaunch_gate, "/nonexistent/pkexec", drive_memory};
};

}  // namespace kestrio::host
