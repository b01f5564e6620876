// Files in a user's folders and whole-file replacement, on the real file
// system. The ownership cases need root and the user `nobody`.
#include "storage/folder_io.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/testing.h"

namespace kestrio::storage {
namespace {

namespace fs = std::filesystem;
using testing::files_under;
using testing::read_all;
using testing::TempDir;
using testing::write_text;

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct stat lstat_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

constexpr const char* kLinkRefused = "Too many levels of symbolic links (os error 40)";

// A home of `nobody` under a temporary folder, and a file of root's beside it.
struct UserHome {
  TempDir tmp;
  Owner owner;
  fs::path home = tmp / "home", victim = tmp / "victim.txt", elsewhere = tmp / "elsewhere";
  UserHome() {
    if (::geteuid() != 0) return;
    passwd* pw = ::getpwnam("nobody");
    if (!pw) return;
    owner = platform::FileOwner{pw->pw_uid, pw->pw_gid, {pw->pw_gid}};
    ::chmod(tmp.path().c_str(), 0755);
    fs::create_directories(home / "Downloads");
    for (const auto& dir : {home, home / "Downloads"}) {
      if (::chown(dir.c_str(), owner->uid, owner->gid) != 0) owner.reset();
    }
    write_text(victim, "root's own");
    ::chmod(victim.c_str(), 0666);  // even a file they may write is not reached through a link
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0777);
  }
};

TEST(UserFiles, NewFilesAndFoldersAreTheUsers) {
  UserHome u;
  if (!u.owner) GTEST_SKIP() << "needs root and the user nobody";
  fs::path downloads = u.home / "Downloads";
  ASSERT_TRUE(replace_below(u.owner, downloads, "kestrio_backup/A1/kopia.json", bytes("{}")));
  ASSERT_TRUE(make_folders_below(u.owner, u.home / ".local" / "share", "kestrio/app_log"));
  ASSERT_TRUE(append_below(u.owner, u.home / ".local" / "share", "kestrio/app_log/log.txt", "a\n"));
  ASSERT_TRUE(append_below(u.owner, u.home / ".local" / "share", "kestrio/app_log/log.txt", "b\n"));
  EXPECT_EQ(read_all(u.home / ".local/share/kestrio/app_log/log.txt"), "a\nb\n");
  EXPECT_EQ(read_all(downloads / "kestrio_backup/A1/kopia.json"), "{}");

  for (const char* folder : {"Downloads/kestrio_backup", "Downloads/kestrio_backup/A1", ".local", ".local/share",
                             ".local/share/kestrio", ".local/share/kestrio/app_log"}) {
    auto st = lstat_of(u.home / folder);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_uid, u.owner->uid) << folder;
    EXPECT_EQ(st.st_gid, u.owner->gid) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  for (const char* file : {"Downloads/kestrio_backup/A1/kopia.json", ".local/share/kestrio/app_log/log.txt"}) {
    EXPECT_EQ(lstat_of(u.home / file).st_uid, u.owner->uid) << file;
    EXPECT_EQ(lstat_of(u.home / file).st_gid, u.owner->gid) << file;
  }
  // What the user may not write, the program does not write for them either.
  auto refused = replace_below(u.owner, u.tmp.path(), "nie-ich.pdf", bytes("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error, "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(u.tmp / "nie-ich.pdf"));
}

TEST(UserFiles, PlantedLinksAreNeverFollowed) {
  UserHome u;
  if (!u.owner) GTEST_SKIP() << "needs root and the user nobody";
  fs::path downloads = u.home / "Downloads";
  // A link at a folder on the way, and links at the files themselves.
  fs::create_directory_symlink(u.elsewhere, downloads / "kestrio_backup");
  fs::create_symlink(u.victim, downloads / "praca.pdf");
  fs::create_directories(u.home / "data" / "kestrio" / "app_log");
  fs::create_symlink(u.victim, u.home / "data" / "kestrio" / "app_log" / "log.txt");
  fs::create_directory_symlink(u.elsewhere, u.home / "data" / "kestrio" / "inny");

  auto through_folder = replace_below(u.owner, downloads, "kestrio_backup/kopia.json", bytes("{}"));
  ASSERT_FALSE(through_folder);
  EXPECT_EQ(through_folder.error().step, WriteFailure::Step::mkdir);
  EXPECT_EQ(through_folder.error().error, kLinkRefused);
  EXPECT_EQ(make_folders_below(u.owner, downloads, "kestrio_backup/x").error(), kLinkRefused);
  EXPECT_EQ(append_below(u.owner, u.home / "data", "kestrio/app_log/log.txt", "x\n").error(), kLinkRefused);
  EXPECT_EQ(append_below(u.owner, u.home / "data", "kestrio/inny/log.txt", "x\n").error(), kLinkRefused);
  EXPECT_EQ(empty_below_if_present(u.owner, u.home / "data", "kestrio/app_log/log.txt").error(), kLinkRefused);
  EXPECT_EQ(read_below(u.owner, downloads, "praca.pdf").error(), kLinkRefused);
  ASSERT_EQ(::mkfifo((downloads / "potok.pdf").c_str(), 0666), 0);  // read without waiting on it
  EXPECT_EQ(read_below(u.owner, downloads, "potok.pdf").error(), "not a regular file");

  // A link at the target is replaced, not written through.
  ASSERT_TRUE(replace_below(u.owner, downloads, "praca.pdf", bytes("%PDF")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(downloads / "praca.pdf")));
  EXPECT_EQ(read_all(downloads / "praca.pdf"), "%PDF");

  EXPECT_EQ(read_all(u.victim), "root's own");
  EXPECT_EQ(files_under(u.elsewhere), std::vector<std::string>{});
}

TEST(ReplaceFile, AFailedWriteLeavesTheEarlierFile) {
  TempDir tmp;
  fs::path drive = tmp / "usb";
  fs::create_directories(drive);
  ASSERT_TRUE(replace_file(drive, "p.pdf", bytes("pierwszy")));
  EXPECT_EQ(read_all(drive / "p.pdf"), "pierwszy");

  // A folder there, or a name that ends in a separator: refused before anything is written.
  fs::create_directories(drive / "folder");
  for (const auto& [folder, name] : std::vector<std::pair<fs::path, fs::path>>{
           {drive, "folder"}, {drive / "folder", ""}, {drive, "."}, {drive, ".."}}) {
    auto refused = replace_file(folder, name, bytes("x"));
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().step, WriteFailure::Step::create);
    EXPECT_EQ(refused.error().error, "Is a directory (os error 21)");
  }
  EXPECT_EQ(files_under(drive), std::vector<std::string>{"p.pdf"});

  // A real small drive that fills up in the middle of the second file.
  if (::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  struct Unmount {
    fs::path dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{drive};
  std::string first(20'000, 'a'), second(200'000, 'b');
  ASSERT_TRUE(replace_file(drive, "p.pdf", bytes(first)));
  auto full = replace_file(drive, "p.pdf", bytes(second));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().step, WriteFailure::Step::write);
  EXPECT_EQ(full.error().error, "No space left on device (os error 28)");
  EXPECT_EQ(read_all(drive / "p.pdf"), first);
  EXPECT_EQ(files_under(drive), std::vector<std::string>{"p.pdf"});  // the fragment is gone
}

}  // namespace
}  // namespace kestrio::storage
