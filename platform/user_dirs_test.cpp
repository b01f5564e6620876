#include "platform/user_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/environment.h"
#include "storage/testing.h"

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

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

TEST(SessionHome, OwnHomeOrTheSessionUsers) {
  const Result<SessionUser> ala = SessionUser{1000, 1000, "ala", "/home/ala"};
  const Result<SessionUser> unknown = fail("no user with uid 1000");
  struct Case {
    std::optional<std::string> own_home;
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
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  auto& env = system_environment();
  EXPECT_EQ(env.downloads_of(tmp / "home"), tmp / "home" / "Downloads");
  testing::write_text(tmp / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n");
  EXPECT_EQ(env.downloads_of(tmp / "home"), tmp / "home" / "Pobrane");
  if (old) ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kestrio::platform
