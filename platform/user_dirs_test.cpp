/*
 * Tests how the Downloads folder and the session home are found. xdg_download_dir is driven by
 * tables of file texts, and session_home by combinations of HOME, the looked-up session user and
 * the effective uid. The system environment is also exercised on real temporary folders: once
 * through XDG_CONFIG_HOME, and once with hostile files planted below the home. Each such test
 * saves XDG_CONFIG_HOME first and puts it back at the end.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "platform/environment.h"
#include "storage/testing.h"

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

// The table pins the parsing rules. A value must be double-quoted and either start with $HOME/ or
// be absolute. Spaces around the name and the = are allowed, and \" inside the quotes becomes a
// plain quote. Commented lines and other keys are ignored, and the last assignment wins.
TEST(XdgDownloadDir, ReadsTheUserDirsFile) {
  const fs::path home = "/home/ala";
  struct Case {
    const char* text;
    std::optional<fs::path> expected;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n", fs::path("/home/ala/Pobrane")},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n  XDG_DOWNLOAD_DIR = \"$HOME/Moje "
       "pliki/\\\"x\\\"\"\n",
       fs::path("/home/ala/Moje pliki/\"x\"")},
      {"XDG_DOWNLOAD_DIR=\"/srv/pobrane\"", fs::path("/srv/pobrane")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", fs::path("/home/ala/b")},  // the last counts
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},     // the home itself: none
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"Pobrane\"\n", std::nullopt},   // neither $HOME/ nor absolute
      {"XDG_DOWNLOAD_DIR=\"$HOMEx/y\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Pobrane\n", std::nullopt}, // not quoted
      {"XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\n", std::nullopt},  // no closing quote
      {"#XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_MUSIC_DIR=\"$HOME/Muzyka\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xdg_download_dir(c.text, home), c.expected) << c.text;
}

// The expectations show the choice: when euid is the user's uid, the process's own HOME is taken
// if set. When root serves a known user, that user's home is taken. Only when the user is unknown
// does root's own HOME count.
TEST(SessionHome, OwnHomeOrTheSessionUsers) {
  const Result<SessionUser> ala = SessionUser{1000, 1000, "ala", "/home/ala"};
  const Result<SessionUser> unknown = fail("no user with uid 1000");
  struct Case {
    std::optional<std::string> own_home;
    // A reference, so each case points at ala or unknown declared above, which outlive the array.
    const Result<SessionUser>& user;
    std::uint32_t euid;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/tmp/test-home", ala, 1000, fs::path("/tmp/test-home")},  // the process is the user: its HOME
      {std::nullopt, ala, 1000, fs::path("/home/ala")},
      {"/root", ala, 0, fs::path("/home/ala")},                   // root serving them: never root's HOME
      {"/root", unknown, 0, fs::path("/root")},
      {std::nullopt, unknown, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_home(c.own_home, c.user, c.euid), c.expected) << c.own_home.value_or("-");
}

// The system's environment reads the file below XDG_CONFIG_HOME and falls back to ~/Downloads.
TEST(SystemEnvironment, DownloadsOfAHome) {
  testing::TempDir tmp;
  // getenv's pointer may be invalidated by the setenv below, so the value is copied into a string
  // first.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  auto& env = system_environment();
  // Nothing exists yet below tmp/config, so the fallback Downloads is expected.
  EXPECT_EQ(env.downloads_of(tmp / "home"), tmp / "home" / "Downloads");
  // Written after the first call; the changed answer shows that the file is read again on each
  // call.
  testing::write_text(tmp / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n");
  EXPECT_EQ(env.downloads_of(tmp / "home"), tmp / "home" / "Pobrane");
  if (old) ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// The file below the home is read only as a regular file reached without a
// link; anything planted there leaves Downloads where it is, at once.
TEST(SystemEnvironment, DownloadsOfAHomeWithPlantedFiles) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("XDG_CONFIG_HOME");
  enum Plant { regular, link_at_file, link_on_the_way, device_link, pipe, folder };
  struct Case {
    const char* what;
    Plant plant;
    const char* expected;  // below the home
  } cases[] = {
      {"a regular file", regular, "Pobrane"},
      {"a link at the file", link_at_file, "Downloads"},
      {"a link at .config", link_on_the_way, "Downloads"},
      {"a link to /dev/zero", device_link, "Downloads"},
      {"a pipe", pipe, "Downloads"},
      {"a folder", folder, "Downloads"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so one plant never affects the next.
    testing::TempDir tmp;
    fs::path home = tmp / "home", file = home / ".config" / "user-dirs.dirs";
    fs::create_directories(home / ".config");
    // A valid file with a different answer; reaching it through any link would yield Inne instead
    // of Downloads.
    testing::write_text(tmp / "elsewhere" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Inne\"\n");
    switch (c.plant) {
      case regular: testing::write_text(file, "XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n"); break;
      case link_at_file: fs::create_symlink(tmp / "elsewhere" / "user-dirs.dirs", file); break;
      case link_on_the_way:
        fs::remove(home / ".config");
        fs::create_directory_symlink(tmp / "elsewhere", home / ".config");
        break;
      // Reading through this link would yield endless zeros.
      case device_link: fs::create_symlink("/dev/zero", file); break;
      // A FIFO without a writer would block an open for reading; the time limit checked below
      // catches such a wait.
      case pipe: ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); break;
      case folder: fs::create_directories(file); break;
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(system_environment().downloads_of(home), home / c.expected) << c.what;
    // The 500 ms bound turns any blocking open or endless read into a failure, not a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << c.what;
  }
  // Only a saved value needs putting back, since the variable was unset above.
  if (old) ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
}

}  // namespace
}  // namespace kestrio::platform
