/*
 * Tests FileLogs against real folders in a temporary directory, with a fake clock, environment and
 * executable deciding the day, the local data folder and whether the drive is in place. Each test
 * builds fresh folders, writes through FileLogs or the log commands, and reads the files back byte
 * for byte. They cover names and line format, the fallback of user lines to the local copy, a
 * drive that is gone, ownership and links, a full and then read-only file system, the change of
 * day, reading, emptying, concurrent writers and the command table. Two tests skip unless run as
 * root.
 */
#include "host/file_logs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <set>
#include <thread>

#include "host/command_table.h"
#include "host/fakes.h"
#include "host/log_commands.h"
#include "storage/testing.h"

namespace kestrio::host {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;
using testing::write_text;

// 2023-11-14 22:13:20 UTC; the fake clock's local time is UTC.
constexpr std::int64_t kNow = 1'700'000'000;

// One set of folders per test: the executable lies directly in tmp/usb and LOCALAPPDATA points at
// tmp/local, so every expected path follows from the fake clock's day. logs holds references to
// clock, env and exe, which are declared above it and so are built first.
struct LogFolders {
  TempDir tmp;
  platform::FakeClock clock;
  platform::FakeEnvironment env;
  platform::FakeExecutable exe;
  FileLogs logs{clock, env, exe};
  fs::path drive = tmp / "usb", local = tmp / "local";
  LogFolders() {
    clock.now = kNow;
    exe.exe = drive / "kestrio";
    env.vars["LOCALAPPDATA"] = local.string();
    env.temp = tmp / "temp";
  }
  // Each name is the prefix followed by the clock's local day as year_month_day and .txt, as
  // drive_log and local_inside build them.
  fs::path sys_file() const { return drive / "app_log" / "logi_sys_dev_2023_11_14.txt"; }
  fs::path user_file() const { return drive / "app_log" / "kestrio_2023_11_14.txt"; }
  fs::path local_file() const { return local / "kestrio" / "app_log" / "kestrio_2023_11_14.txt"; }
};

TEST(FileLogs, PathsAndLineFormat) {
  LogFolders f;
  EXPECT_EQ(f.logs.sys_log_path(), f.sys_file());
  EXPECT_EQ(f.logs.user_log_path(), f.user_file());
  EXPECT_EQ(f.logs.local_user_log_path(), f.local_file());
  // Only asking for the paths has made both folders.
  EXPECT_TRUE(fs::is_directory(f.drive / "app_log"));
  EXPECT_TRUE(fs::is_directory(f.local_file().parent_path()));

  f.logs.write_sys_log("[INFO] Uruchomiona aplikacja");
  f.logs.write_sys_log("[admin] Wyczyszczono plik loga");
  ASSERT_TRUE(f.logs.write_user_log("Zdający zaczął pisać"));
  // An empty message still gets its stamped line, and an embedded newline is written unchanged, so
  // one message can span two lines of the file.
  ASSERT_TRUE(f.logs.write_user_log(""));
  ASSERT_TRUE(f.logs.write_user_log("dwie\nlinie"));
  EXPECT_EQ(read_all(f.sys_file()),
            "2023-11-14 22:13:20 | [INFO] Uruchomiona aplikacja\n"
            "2023-11-14 22:13:20 | [admin] Wyczyszczono plik loga\n");
  EXPECT_EQ(read_all(f.user_file()),
            "2023-11-14 22:13:20 | Zdający zaczął pisać\n"
            "2023-11-14 22:13:20 | \n"
            "2023-11-14 22:13:20 | dwie\nlinie\n");
  // The drive took every line, so the local copy was never made.
  EXPECT_FALSE(fs::exists(f.local_file()));

  // Without LOCALAPPDATA the local copy lies in the temporary folder; without
  // an executable path the logs lie in the current folder.
  f.env.vars.clear();
  EXPECT_EQ(f.logs.local_user_log_path(), f.tmp / "temp" / "kestrio" / "app_log" / "kestrio_2023_11_14.txt");
  // A failing executable path makes exe_dir answer the current folder.
  f.exe.exe = fail("No such file or directory (os error 2)");
  EXPECT_EQ(f.logs.user_log_path(), fs::path(".") / "app_log" / "kestrio_2023_11_14.txt");
}

TEST(FileLogs, UserLineFallsBackToLocalCopyBehindItsNotice) {
  LogFolders f;
  // The drive's log folder cannot be made: a file stands in its way.
  write_text(f.drive / "app_log", "not a folder");
  // The drive's append fails, so the line goes to the local copy behind a notice; each fallback
  // line repeats the notice with its own stamp, as the second pair, 61 seconds later, shows.
  ASSERT_TRUE(f.logs.write_user_log("pierwsza"));
  f.clock.now += 61;
  ASSERT_TRUE(f.logs.write_user_log("druga"));
  EXPECT_EQ(read_all(f.local_file()),
            "2023-11-14 22:13:20 | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n"
            "2023-11-14 22:13:20 | pierwsza\n"
            "2023-11-14 22:14:21 | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n"
            "2023-11-14 22:14:21 | druga\n");
  // get_program_log reads only the drive's user log, and with no file there it answers its no-logs
  // text.
  EXPECT_EQ(get_program_log(f.logs), "Brak logów.");

  // Nowhere to write: the caller learns why.
  fs::remove(f.local_file());
  // A folder at the local file's path makes the local append fail too; write_user_log returns the
  // error of that last append.
  fs::create_directory(f.local_file());
  auto lost = f.logs.write_user_log("trzecia");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "Is a directory (os error 21)");
}

// A drive that is gone (ejected: its path now leads into the folder beneath the
// mount point) gets no log folder made anew there: system-log lines are lost
// with it, user-log lines go to the local copy.
TEST(FileLogs, NothingBeneathADriveThatIsGone) {
  LogFolders f;
  // A failing place makes in_place false: write_sys_log drops the line and drive_log makes no
  // folder, so even the drive's own folder never appears.
  f.exe.place = fail("No such file or directory (os error 2)");
  f.logs.write_sys_log("[INFO] po wyjęciu");
  ASSERT_TRUE(f.logs.write_user_log("po wyjęciu"));
  EXPECT_EQ(get_program_log(f.logs), "Brak logów.");
  EXPECT_EQ(read_log(f.logs), "");
  EXPECT_FALSE(fs::exists(f.drive));
  EXPECT_EQ(read_all(f.local_file()),
            "2023-11-14 22:13:20 | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n"
            "2023-11-14 22:13:20 | po wyjęciu\n");

  // In place again, the folder is made and the system line lands in the drive's file.
  f.exe.place = {};  // put back
  f.logs.write_sys_log("[INFO] z powrotem");
  EXPECT_EQ(read_all(f.sys_file()), "2023-11-14 22:13:20 | [INFO] z powrotem\n");
}

// The local copy of the root copy of a session user lies in their data folder
// and is theirs; a link planted at the file is not followed.
TEST(FileLogs, TheLocalCopyIsTheSessionUsers) {
  LogFolders f;
  // Only root can hand files to another user; nobody plays the session user whose data folder this
  // is.
  passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (!pw) GTEST_SKIP() << "needs root and the user nobody";
  f.env.owner = platform::FileOwner{pw->pw_uid, pw->pw_gid, {pw->pw_gid}};
  ::chmod(f.tmp.path().c_str(), 0755);
  fs::create_directories(f.local);
  ASSERT_EQ(::chown(f.local.c_str(), pw->pw_uid, pw->pw_gid), 0);
  write_text(f.drive / "app_log", "not a folder");  // the drive cannot be written

  ASSERT_TRUE(f.logs.write_user_log("pierwsza"));
  EXPECT_EQ(read_all(f.local_file()),
            "2023-11-14 22:13:20 | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n"
            "2023-11-14 22:13:20 | pierwsza\n");
  // Both new folders and the file belong to nobody and the folders are 0700; the file's mode is
  // not checked.
  for (const auto& p : {f.local / "kestrio", f.local / "kestrio" / "app_log", f.local_file()}) {
    struct stat st{};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_uid, pw->pw_uid) << p;
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
  }

  write_text(f.tmp / "victim", "");
  ::chmod((f.tmp / "victim").c_str(), 0666);
  fs::remove(f.local_file());
  // A link at the local file leads to a file anyone may write: the append refuses with ELOOP
  // instead of following it, and clear_log_file does not empty it through the link either.
  fs::create_symlink(f.tmp / "victim", f.local_file());
  auto refused = f.logs.write_user_log("druga");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(clear_log_file(f.logs));
  EXPECT_EQ(read_all(f.tmp / "victim"), "");
}

// The drive as a real small file system that fills up and turns read-only.
// Needs the right to mount (root in a container that allows it).
TEST(FileLogs, FullAndReadOnlyDriveKeepEveryUserLine) {
  LogFolders f;
  fs::create_directories(f.drive);
  // 64 KiB holds the first line and then fills up.
  if (::mount("tmpfs", f.drive.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  struct Unmount {
    fs::path dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{f.drive};

  ASSERT_TRUE(f.logs.write_user_log("na pendrive"));
  EXPECT_EQ(read_all(f.user_file()), "2023-11-14 22:13:20 | na pendrive\n");
  fs::remove(f.user_file());
  {
    std::ofstream filler(f.drive / "filler", std::ios::binary);
    std::string block(4096, 'x');
    // Writes 4 KiB blocks until the file system refuses one, at most 64, leaving the drive full.
    for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
      filler.flush();
    }
  }
  // The line cannot be written to the full drive, yet write_user_log falls back and succeeds; the
  // drive's file stays empty, so no piece of the line was left there.
  ASSERT_TRUE(f.logs.write_user_log("dysk pełny"));
  EXPECT_EQ(read_all(f.user_file()), "");
  // Read-only now: opening the drive's file fails and this line too goes to the local copy.
  ASSERT_EQ(::mount(nullptr, f.drive.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  ASSERT_TRUE(f.logs.write_user_log("dysk tylko do odczytu"));
  EXPECT_EQ(read_all(f.local_file()),
            "2023-11-14 22:13:20 | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n"
            "2023-11-14 22:13:20 | dysk pełny\n"
            "2023-11-14 22:13:20 | UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n"
            "2023-11-14 22:13:20 | dysk tylko do odczytu\n");
}

TEST(FileLogs, EachDayHasItsOwnFiles) {
  LogFolders f;
  // The last second of the fake clock's day; one second later stamps and file names move to the
  // next day, whose files do not exist yet, so both reads answer empty.
  f.clock.now = 1'700'006'399;  // 23:59:59
  f.logs.write_sys_log("wieczór");
  ASSERT_TRUE(f.logs.write_user_log("wieczór"));
  f.clock.now += 1;  // 00:00:00 the next day
  EXPECT_EQ(read_log(f.logs), "");
  EXPECT_EQ(get_program_log(f.logs), "Brak logów.");
  f.logs.write_sys_log("rano");
  EXPECT_EQ(read_log(f.logs), "2023-11-15 00:00:00 | rano\n");
  // The earlier day's file keeps its line untouched.
  EXPECT_EQ(read_all(f.sys_file()), "2023-11-14 23:59:59 | wieczór\n");
}

TEST(FileLogs, ReadingAnswersTheFileOrWhyItCannot) {
  LogFolders f;
  write_text(f.user_file(), "2023-11-14 10:00:00 | zażółć\n");
  EXPECT_EQ(get_program_log(f.logs), "2023-11-14 10:00:00 | zażółć\n");
  write_text(f.user_file(), "zepsute \xC3\x28");
  write_text(f.sys_file(), "\xFF");
  // Invalid UTF-8 in either drive log makes its reading fail with that text.
  EXPECT_EQ(get_program_log(f.logs).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_log(f.logs).error(), "stream did not contain valid UTF-8");
  // The local copy is never what the drive's log answers.
  fs::remove(f.user_file());
  write_text(f.local_file(), "lokalny\n");
  EXPECT_EQ(get_program_log(f.logs), "Brak logów.");
}

TEST(ClearLogFile, EmptiesWhatExistsAndCreatesNothing) {
  {
    LogFolders f;
    EXPECT_TRUE(clear_log_file(f.logs));
    // Nothing existed, and emptying left no file under the temporary folder.
    EXPECT_EQ(testing::files_under(f.tmp.path()), std::vector<std::string>{});
  }
  {
    LogFolders f;
    write_text(f.sys_file(), "a\n");
    write_text(f.user_file(), "b\n");
    write_text(f.local_file(), "c\n");
    EXPECT_TRUE(clear_log_file(f.logs));
    for (const auto& p : {f.sys_file(), f.user_file(), f.local_file()}) {
      EXPECT_TRUE(fs::exists(p));
      EXPECT_EQ(fs::file_size(p), 0u) << p;
    }
  }
  {
    // The system log cannot be emptied: the error, and the user logs stay.
    LogFolders f;
    // A folder at the system log's path: clear_log_file stops at that error, and since both user
    // logs keep their text, the system log is emptied first.
    fs::create_directories(f.sys_file());
    write_text(f.user_file(), "b\n");
    write_text(f.local_file(), "c\n");
    auto cleared = clear_log_file(f.logs);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_all(f.user_file()), "b\n");
    EXPECT_EQ(read_all(f.local_file()), "c\n");
  }
}

TEST(FileLogs, ConcurrentWritersLoseAndSplitNoLine) {
  LogFolders f;
  // Eight threads write 3000 lines each, odd lines to the system log and even ones to the user
  // log, padded with 0 to 199 bytes, so appends that interleaved would show as split or merged
  // lines.
  constexpr int kThreads = 8, kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string message = "[INFO] wątek " + std::to_string(t) + " wiersz " + std::to_string(i) + " " +
                              std::string(static_cast<size_t>(i % 200), 'x');
        if (i % 2) f.logs.write_sys_log(message);
        else (void)f.logs.write_user_log(message);
      }
    });
  }
  for (auto& th : threads) th.join();

  std::set<std::string> seen;
  size_t count = 0;
  for (const auto& file : {f.sys_file(), f.user_file()}) {
    std::string text = read_all(file);
    ASSERT_FALSE(text.empty());
    // The last line ends in a newline, so no line was cut off.
    ASSERT_EQ(text.back(), '\n');
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string l = text.substr(start, end - start);
      start = end + 1;
      ++count;
      ASSERT_TRUE(l.starts_with("2023-11-14 22:13:20 | [INFO] wątek ")) << l;
      EXPECT_TRUE(seen.insert(l).second) << "twice: " << l;
    }
  }
  // Both files together hold exactly the 24000 lines written, each once.
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      std::string l = "2023-11-14 22:13:20 | [INFO] wątek " + std::to_string(t) + " wiersz " + std::to_string(i) +
                      " " + std::string(static_cast<size_t>(i % 200), 'x');
      ASSERT_TRUE(seen.contains(l)) << l;
    }
  }
}

TEST(LogCommands, ThroughTheCommandTable) {
  TempDir tmp;
  FakeServices fakes;
  FakeApp app;
  // The executable lies in the temporary folder, so the FileLogs built on the same fakes below
  // writes where the commands read.
  fakes.exe.exe = tmp / "kestrio";
  fakes.env.vars["LOCALAPPDATA"] = (tmp / "local").string();
  auto table = build_command_table();
  auto call = [&](const char* name, const char* args) {
    return testing::call_command(table, fakes.services, app, name, args);
  };
  EXPECT_EQ(call("log_event", R"({"event": "[admin] Wyczyszczono plik loga"})"), Json(nullptr));
  EXPECT_EQ(call("log_user_event", R"({"event": "Zdający zapisał kopię"})"), Json(nullptr));
  // The two log commands write through services.logs, the recording fake, and no file is touched.
  EXPECT_EQ(fakes.logs.sys, std::vector<std::string>{"[admin] Wyczyszczono plik loga"});
  EXPECT_EQ(fakes.logs.user, std::vector<std::string>{"Zdający zapisał kopię"});
  EXPECT_EQ(call("log_event", R"({"event": 5})").error(),
            "invalid args `event` for command `log_event`: invalid type: integer `5`, expected a string");

  FileLogs files(fakes.clock, fakes.env, fakes.exe);
  files.write_sys_log("[ERROR] coś");
  EXPECT_EQ(call("read_log", "{}"), Json("2023-11-14 22:13:20 | [ERROR] coś\n"));
  EXPECT_EQ(call("get_program_log", "{}"), Json("Brak logów."));
  EXPECT_EQ(call("clear_log_file", "{}"), Json(nullptr));
  // Cleared, the file still exists but is empty, so read_log answers empty text rather than an
  // error.
  EXPECT_EQ(call("read_log", "{}"), Json(""));
}

}  // namespace
}  // namespace kestrio::host
