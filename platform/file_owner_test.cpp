// The per-thread switch of the file-system identity, on the real system: needs
// root and the user `nobody`.
#include "platform/file_owner.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "storage/testing.h"

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

// Returns an owner only when the process is root and nobody exists, so otherwise the test is
// skipped; the owner's only supplementary group is nobody's primary group.
std::optional<FileOwner> nobody() {
  if (::geteuid() != 0) return std::nullopt;
  passwd* pw = ::getpwnam("nobody");
  if (!pw) return std::nullopt;
  return FileOwner{pw->pw_uid, pw->pw_gid, {pw->pw_gid}};
}

// lstat does not follow links. If it fails, the EXPECT records the failure and a zeroed stat is
// returned.
struct stat stat_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(ScopedFileOwner, SwitchesTheCallingThreadOnly) {
  auto user = nobody();
  if (!user) GTEST_SKIP() << "needs root and the user nobody";
  testing::TempDir tmp;
  fs::path theirs = tmp / "theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), user->uid, user->gid), 0);
  testing::write_text(tmp / "root-only", "tajne");
  ::chmod((tmp / "root-only").c_str(), 0600);
  ::chmod(tmp.path().c_str(), 0755);

  // Handshake: 1 means the main thread has switched, and 2 means the other thread has written as
  // root. The main thread leaves the scope only after that write.
  std::atomic<int> phase{0};
  std::thread other([&] {
    while (phase.load() != 1) std::this_thread::yield();
    // Meanwhile this thread is still root.
    std::ofstream(tmp / "by-root") << "x";
    phase = 2;
  });
  {
    ScopedFileOwner as(user);
    ASSERT_TRUE(as.status()) << as.status().error();
    std::ofstream(theirs / "file") << "x";
    // Their permissions, not root's: neither root's file nor root's folder.
    EXPECT_FALSE(std::ifstream(tmp / "root-only").is_open());
    // tmp belongs to root with mode 0755, so nobody may not create entries in it.
    EXPECT_FALSE(std::ofstream(tmp / "not-theirs").is_open());
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
  }
  other.join();
  std::ofstream(theirs / "after") << "x";

  EXPECT_EQ(stat_of(theirs / "file").st_uid, user->uid);
  EXPECT_EQ(stat_of(theirs / "file").st_gid, user->gid);
  EXPECT_EQ(stat_of(tmp / "by-root").st_uid, 0u);
  // Written after the scope has ended, so the thread is root again.
  EXPECT_EQ(stat_of(theirs / "after").st_uid, 0u);  // switched back
  EXPECT_FALSE(fs::exists(tmp / "not-theirs"));
}

TEST(ScopedFileOwner, NoOwnerChangesNothing) {
  ScopedFileOwner as(std::nullopt);
  EXPECT_TRUE(as.status());
  testing::TempDir tmp;
  std::ofstream(tmp / "f") << "x";
  // With no owner, new files belong to whoever the process runs as.
  EXPECT_EQ(stat_of(tmp / "f").st_uid, ::geteuid());
}

}  // namespace
}  // namespace kestrio::platform
