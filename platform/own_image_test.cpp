/*
 * Checks file_regions against a fixed listing with lines meant to be kept and lines meant to be
 * dropped. It also runs keep_own_image_in_memory on the test process itself, then checks that its
 * code, constants and writable data still behave as before.
 */
#include "platform/own_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kestrio::platform {
namespace {

TEST(OwnImage, FileRegionsAreThoseOfTheFileOnly) {
  // The path holds spaces and a dash, yet only the leading fields are parsed. "---p" is still
  // listed, only unreadable. The anonymous line, another device, another inode, the garbage line
  // and the reversed range are all dropped. The last line is unterminated and shared.
  const std::string maps =
      "55d0c0000000-55d0c002d000 r--p 00000000 00:2f 1234                       /media/u/EGZ - 12/kestrio\n"
      "55d0c002d000-55d0c0123000 r-xp 0002d000 00:2f 1234                       /media/u/EGZ - 12/kestrio\n"
      "55d0c0203000-55d0c0206000 rw-p 00202000 00:2f 1234                       /media/u/EGZ - 12/kestrio\n"
      "55d0c0206000-55d0c0207000 ---p 00205000 00:2f 1234                       /media/u/EGZ - 12/kestrio\n"
      "55d0c0207000-55d0c0208000 rw-p 00000000 00:00 0 \n"
      "7f0000000000-7f0000001000 r-xp 00000000 08:01 1234                       /usr/lib/other.so\n"
      "7f0000001000-7f0000002000 r--p 00000000 00:2f 999                        /media/u/EGZ - 12/data\n"
      "not a line at all\n"
      "7f0000003000-7f0000002000 r--p 00000000 00:2f 1234                       /media/u/EGZ - 12/kestrio\n"
      "7f0000004000-7f0000005000 r-xs 00000000 00:2f 1234";
  const std::vector<MappedRegion> expected = {
      {0x55d0c0000000, 0x55d0c002d000, true, false, false},
      {0x55d0c002d000, 0x55d0c0123000, true, false, true},
      {0x55d0c0203000, 0x55d0c0206000, true, true, false},
      {0x55d0c0206000, 0x55d0c0207000, false, false, false},
      {0x7f0000004000, 0x7f0000005000, true, false, true},
  };
  // Device "00:2f" is asked for as major 0, minor 0x2f. Only the five expected lines match.
  EXPECT_EQ(file_regions(maps, 0x00, 0x2f, 1234), expected);
  // No line has device 08:02; the 08:01 line differs in its minor.
  EXPECT_TRUE(file_regions(maps, 0x08, 0x02, 1234).empty());
  EXPECT_TRUE(file_regions("", 0, 0x2f, 1234).empty());
  // An anonymous mapping is no file's, whatever is asked.
  EXPECT_TRUE(file_regions("55d0c0207000-55d0c0208000 rw-p 00000000 00:00 0 \n", 0, 0, 0).empty());
}

// A function and a constant that live in the program's file mappings, used after the swap to show
// the copies hold the same code and bytes.
int answer() { return 42; }
const char kText[] = "kept in memory";

// The test's own process: afterwards nothing of its memory is backed by its
// file, and its code, constants and data are as they were.
TEST(OwnImage, NothingOfTheRunningProgramIsReadFromItsFileAfterwards) {
  // A static int lives in a writable data mapping of the file. Reading 7 and storing 8 afterwards
  // shows the copy kept both the contents and the write right.
  static int data = 7;
  struct stat file {};
  ASSERT_EQ(::stat("/proc/self/exe", &file), 0);
  const auto mapped = [&] {
    std::ifstream in("/proc/self/maps");
    const std::string maps{std::istreambuf_iterator<char>(in), {}};
    return file_regions(maps, major(file.st_dev), minor(file.st_dev), file.st_ino);
  };
  const auto before = mapped();
  ASSERT_GE(before.size(), 3u) << "the test program is mapped from its file";

  ASSERT_TRUE(keep_own_image_in_memory());

  // keep_own_image_in_memory copies only readable mappings, so any file mapping still listed must
  // be one that cannot be read.
  for (const auto& region : mapped()) EXPECT_FALSE(region.read) << std::hex << region.start;
  EXPECT_EQ(answer(), 42);
  EXPECT_STREQ(kText, "kept in memory");
  EXPECT_EQ(++data, 8);
  // Done twice, it changes nothing.
  EXPECT_TRUE(keep_own_image_in_memory());
}

}  // namespace
}  // namespace kestrio::platform
