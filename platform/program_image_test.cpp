/*
 * Tests ProgramImage on real files under /tmp. A copy of /bin/sh is imaged and its folder deleted,
 * and the image is then run through programs_as as the current user and, when root, as nobody.
 * Afterwards writes, truncation and new seals must all fail. A second test gives copy_of a pipe, a
 * directory and an empty file, and each must be refused.
 */
#include "platform/program_image.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/session_programs.h"

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

// Answers variables from this process's own environment; it is only consulted when a run switches
// user and builds a session environment.
EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// A fresh directory from mkdtemp, removed with its contents on destruction; path stays empty when
// creation fails, which each test asserts first.
struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/kestrio-image-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
};

// A program copied into memory runs once its file is gone, as the user that
// runs it (also another one than the copy's owner); the copy cannot be changed.
TEST(ProgramImage, RunsOnceItsFileIsGoneAndCannotBeChanged) {
  Folder folder;
  ASSERT_FALSE(folder.path.empty());
  fs::copy_file("/bin/sh", folder.path / "sh");
  UniqueFd file(::open((folder.path / "sh").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);
  auto image = ProgramImage::copy_of(file.get(), "kestrio-keyring");
  ASSERT_TRUE(image.has_value()) << image.error();
  (void)file.close();
  // The file is closed and its only copy deleted, so the runs below can succeed only from the
  // memory image.
  fs::remove_all(folder.path);

  auto me = lookup_session_user(static_cast<std::uint32_t>(geteuid()));
  ASSERT_TRUE(me.has_value()) << me.error();
  auto programs = programs_as(*me, static_cast<std::uint32_t>(geteuid()), process_env());
  SessionRun run;
  run.executable_fd = (*image)->fd();
  // With sh -c the argument after the script becomes $0, so the expected output is "ok" and then
  // the effective uid, each on its own line.
  auto result = programs->run("kestrio-keyring", {"-c", "echo \"$0\"; id -u", "ok"}, run);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->out, "ok\n" + std::to_string(geteuid()) + "\n");
  EXPECT_EQ(result->exit_code, 0);

  if (passwd* pw = geteuid() == 0 ? getpwnam("nobody") : nullptr) {
    SessionUser nobody{static_cast<std::uint32_t>(pw->pw_uid), static_cast<std::uint32_t>(pw->pw_gid), pw->pw_name,
                       pw->pw_dir};
    auto as_nobody = programs_as(nobody, 0, process_env());
    auto theirs = as_nobody->run("kestrio-keyring", {"-c", "id -u"}, run);
    ASSERT_TRUE(theirs.has_value()) << theirs.error();
    EXPECT_EQ(theirs->out, std::to_string(pw->pw_uid) + "\n");
  }

  // Sealed: neither written nor cut nor grown.
  const int fd = (*image)->fd();
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(::ftruncate(fd, 0), -1);
  EXPECT_EQ(::ftruncate(fd, 1 << 30), -1);
  EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, 0), -1) << "the seals themselves are sealed";
}

TEST(ProgramImage, OnlyARegularFileWithContentIsCopied) {
  Folder folder;
  ASSERT_FALSE(folder.path.empty());
  ASSERT_EQ(mkfifo((folder.path / "pipe").c_str(), 0600), 0);
  // O_NONBLOCK lets opening a FIFO that has no writer return at once instead of blocking.
  UniqueFd pipe(::open((folder.path / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  UniqueFd dir(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ::close(::open((folder.path / "empty").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0700));
  UniqueFd empty(::open((folder.path / "empty").c_str(), O_RDONLY | O_CLOEXEC));
  for (int fd : {pipe.get(), dir.get(), empty.get()}) {
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ProgramImage::copy_of(fd, "x").has_value()) << fd;
  }
}

}  // namespace
}  // namespace kestrio::platform
