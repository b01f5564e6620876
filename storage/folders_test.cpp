/*
 * Checks the folder helpers with fake environment, executable and console objects, and
 * write_all_bytes_in on a real temporary folder: which names stay inside a folder, the nine
 * replaced characters, the order of the home variables, the exact failure texts, and which step a
 * blocked write reports.
 */
#include "storage/folders.h"

#include <gtest/gtest.h>

#include "platform/fakes.h"
#include "storage/testing.h"

namespace kestrio::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(JoinInsideFolder, KeepsNamesInsideTheFolder) {
  struct Case {
    std::string_view name;
    fs::path expected;
  } accepted[] = {
      {"moj.pdf", "/d/moj.pdf"},       {"A1/moj.pdf", "/d/A1/moj.pdf"}, {"A1\\moj.pdf", "/d/A1/moj.pdf"},
      {"./a//b/", "/d/a/b"},          {"", "/d"},                     {".", "/d"},
      {"a..b/..c", "/d/a..b/..c"},    {"x/C:y", "/d/x/C:y"},
  };
  // Separators of either kind collapse, and "" or "." give the folder itself without a trailing
  // separator.
  for (const auto& c : accepted) EXPECT_EQ(join_inside_folder("/d", c.name), c.expected) << c.name;

  using namespace std::string_view_literals;
  // Each is refused as a whole, even where a later ".." would cancel out, and a NUL anywhere
  // counts, also before the ".." parts.
  for (auto name : {"..\\x.pdf"sv, "C:\\x.pdf"sv, "c:x.pdf"sv, "\\x.pdf"sv, "/etc/x"sv, "a/../../b"sv, ".."sv,
                    "a/.."sv, "\\\\serwer\\udzial\\x"sv, "a\0/../../b"sv, "ok\0.pdf"sv}) {
    auto joined = join_inside_folder("/d", name);
    ASSERT_FALSE(joined) << name;
    EXPECT_TRUE(joined.error().starts_with("Niedozwolona nazwa pliku")) << joined.error();
  }
}

TEST(SafeFileName, ReplacesTheNineCharacters) {
  EXPECT_EQ(safe_file_name("a:b/c?.pdf"), "a-b-c-.pdf");
  EXPECT_EQ(safe_file_name("Egzamin: A|B?.pdf"), "Egzamin- A-B-.pdf");
  EXPECT_EQ(safe_file_name("<>:/\\|?*\""), "---------");
  // Polish letters, dots and spaces at either end pass unchanged.
  EXPECT_EQ(safe_file_name(" Zażółć gęślą jaźń. .pdf "), " Zażółć gęślą jaźń. .pdf ");
}

TEST(HomeFolder, OrderAndEmptyValues) {
  platform::FakeEnvironment env;
  EXPECT_EQ(home_folder(env, HomeOrder::home_first, "brak").error(), "brak");
  env.vars["HOME"] = "/home/u";
  EXPECT_EQ(home_folder(env, HomeOrder::userprofile_first, "brak"), fs::path("/home/u"));
  env.vars["USERPROFILE"] = "";
  // A set but empty USERPROFILE wins over HOME.
  EXPECT_EQ(home_folder(env, HomeOrder::userprofile_first, "brak"), fs::path(""));
  // With that empty home, the fake gives the bare relative "Downloads".
  EXPECT_EQ(downloads_folder(env, *home_folder(env, HomeOrder::userprofile_first, "brak")), fs::path("Downloads"));
  EXPECT_EQ(home_folder(env, HomeOrder::home_first, "brak"), fs::path("/home/u"));
}

TEST(ExeFolder, FailureTexts) {
  platform::FakeExecutable exe;
  exe.exe = fs::path("/media/usb/kestrio");
  EXPECT_EQ(exe_folder(exe, "current_exe error: ", "brak"), fs::path("/media/usb"));
  // "/" has no parent, so the second text comes back without the prefix.
  exe.exe = fs::path("/");
  EXPECT_EQ(exe_folder(exe, "current_exe error: ", "Brak parent() dla current_exe").error(),
            "Brak parent() dla current_exe");
  exe.exe = fail("No such file or directory (os error 2)");
  EXPECT_EQ(exe_folder(exe, "current_exe error: ", "brak").error(),
            "current_exe error: No such file or directory (os error 2)");
}

TEST(WriteAllBytes, WritesWholeFilesAndReportsTheFailingStep) {
  TempDir tmp;
  platform::FakeConsole console;
  std::vector<std::uint8_t> data = {0x25, 0x50, 0x44, 0x46, 0x00, 0xFF};
  // No owner: the work runs with the test's own identity, and the NUL and 0xFF bytes must arrive
  // unchanged.
  ASSERT_TRUE(write_all_bytes_in(std::nullopt, tmp.path(), "a/b/x.pdf", data, console));
  EXPECT_EQ(testing::read_all(tmp / "a" / "b" / "x.pdf"), std::string("%PDF\0\xFF", 6));
  ASSERT_TRUE(write_all_bytes_in(std::nullopt, tmp.path(), "a/b/x.pdf", {}, console));  // emptied, not appended to
  EXPECT_EQ(fs::file_size(tmp / "a" / "b" / "x.pdf"), 0u);
  EXPECT_EQ(console.err_text, "");

  testing::write_text(tmp / "plik", "in the way");
  // A plain file "plik" stands where a folder must be: the folder step only reaches the console,
  // and the replace then fails at its mkdir step, reported with the File::create wording.
  auto blocked = write_all_bytes_in(std::nullopt, tmp.path(), "plik/sub/x.pdf", data, console);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(console.err_text, "[write_all_bytes] mkdir " + (tmp / "plik" / "sub").string() +
                                  " error: Not a directory (os error 20)\n");
  EXPECT_EQ(blocked.error(),
            "File::create " + (tmp / "plik" / "sub" / "x.pdf").string() + " error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace kestrio::storage
