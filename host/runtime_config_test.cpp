/*
 * Tests the runtime configuration from the text level up to the files. The text tests cover
 * stripping of line comments, the usable-or-not verdict of the parser, the effective config that
 * build_runtime_config makes from defaults, and the ordered list of candidate paths. The loading
 * tests write real files into temporary folders and read what a fake console printed. The drive
 * tests keep a DriveMemory across calls, so each test's order of calls matters: once a drive file
 * was read, its reading answers while the drive cannot be reached.
 */
#include "host/runtime_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "host/fakes.h"
#include "storage/testing.h"

namespace kestrio::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// A "//" starts a comment only outside a string literal. A backslash escapes the next character,
// so in "x\\" the string closes and the following // is a comment, while in "x\"//y" it is still
// text. Block comments are left as written.
TEST(StripLineComment, RemovesOnlyCommentsOutsideStrings) {
  struct Case {
    std::string_view line, expected;
  } cases[] = {
      {R"("a": 1, // note)", R"("a": 1, )"},
      {R"("url": "http://x.pl/a")", R"("url": "http://x.pl/a")"},
      {R"("p": "a//b" // tail)", R"("p": "a//b" )"},
      {R"("p": "x\"//y")", R"("p": "x\"//y")"},          // escaped quote keeps the string open
      {R"("p": "x\\" // c)", R"("p": "x\\" )"},          // escaped backslash closes it
      {"// whole line", ""},
      {"a / b", "a / b"},
      {"/* block */", "/* block */"},
      {"", ""},
  };
  // Streaming c.line into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(strip_line_comment(c.line), c.expected) << c.line;
  // The CRLF line ends come out as LF, and the blank before the stripped comment stays.
  EXPECT_EQ(strip_comments("{\r\n\"a\": 1 // x\r\n}"), "{\n\"a\": 1 \n}");
}

// The cases show that only a single JSON object is usable. A byte order mark, a trailing comma, a
// block comment, trailing text, a top-level array or an empty file all make it unusable. blokapp
// must be a whole number from 0 to 255, and 1.0 counts as unusable. A repeated known key is
// unusable, while unknown keys may repeat with any content. A rule in array form needs exactly
// five items, so four or six items fail.
TEST(ParseRuntimeConfigFile, UsableAndUnusableFiles) {
  struct Case {
    std::string_view text;
    bool usable;
  } cases[] = {
      {R"({})", true},
      {R"({"admin_password": null, "blokapp": null, "blocked_apps": null})", true},
      {R"({"other": {"x": [1, {"y": null}]}, "other": 5})", true},  // unknown keys, even repeated
      {R"({"blokapp": 255})", true},
      {R"({"blokapp": 0})", true},
      {R"({"blocked_apps": [["A", null, ["a"], null, []]]})", true},
      {R"({"blocked_apps": [{"name": "A", "name2": 3, "extra": {"k": 1}}]})", true},
      {R"({"blokapp": 256})", false},
      {R"({"blokapp": -1})", false},
      {R"({"blokapp": 1.5})", false},
      {R"({"blokapp": 1.0})", false},
      {R"({"blokapp": "1"})", false},
      {R"({"admin_password": 1234})", false},
      {R"({"admin_password": "a", "admin_password": "b"})", false},
      {R"({"blocked_apps": {}})", false},
      {R"({"blocked_apps": [{"process_contains": ["x"]}]})", false},
      {R"({"blocked_apps": [{"name": null, "match_any": ["x"]}]})", false},
      {R"({"blocked_apps": [{"name": "A", "match_any": [1]}]})", false},
      {R"({"blocked_apps": [{"name": "A", "name": "B"}]})", false},
      {R"({"blocked_apps": [["A", null, null, null]]})", false},
      {R"({"blocked_apps": [["A", null, null, null, null, null]]})", false},
      {R"({"blocked_apps": ["A"]})", false},
      {R"({"admin_password": "a",})", false},
      {R"({"admin_password": "a"} /* c */)", false},
      {R"({"admin_password": "a"} x)", false},
      {"\xEF\xBB\xBF{}", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_runtime_config_file(c.text).has_value(), c.usable) << c.text;

  // The text holds 100000 nested arrays under an otherwise ignored key, and the parser must still
  // end and refuse it.
  std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(parse_runtime_config_file(deep));
}

TEST(BuildRuntimeConfig, DefaultsAndPasswords) {
  // With no file, both passwords take the same built-in default, the flag is off, and the rules
  // are the built-in ones.
  auto none = build_runtime_config(std::nullopt);
  EXPECT_EQ(none.admin_password, "wqvz8067");
  EXPECT_EQ(none.secret_exit_password, "wqvz8067");
  EXPECT_FALSE(none.blokapp);
  EXPECT_EQ(none.blocked_apps, default_blocked_app_rules());

  // A password of only blanks falls back to the default, but a non-blank one keeps its spaces.
  auto cfg = build_runtime_config(parse_runtime_config_file(
      R"({"admin_password": " \t ", "secret_exit_password": "  ta jne  ", "blokapp": 2})"));
  EXPECT_EQ(cfg.admin_password, "wqvz8067");
  EXPECT_EQ(cfg.secret_exit_password, "  ta jne  ");
  // A blokapp of 2 is a valid value yet leaves the flag off, because only 1 turns it on.
  EXPECT_FALSE(cfg.blokapp);
  EXPECT_TRUE(build_runtime_config(parse_runtime_config_file(R"({"blokapp": 1})")).blokapp);

  // A password may hold two slashes; the comment behind it goes.
  auto slashes = build_runtime_config(parse_runtime_config_file(
      strip_comments("{\"admin_password\": \"a//b\" // komentarz\n, \"secret_exit_password\": \"q\\\"//r\"}")));
  // The escaped quote in the second value comes out as a plain quote, and its // remains part of
  // the string.
  EXPECT_EQ(slashes.admin_password, "a//b");
  EXPECT_EQ(slashes.secret_exit_password, "q\"//r");
}

TEST(BuildRuntimeConfig, RulesReplaceTheBuiltInOnesOnlyWhenUsable) {
  // An empty list, or a list whose every rule is dropped, keeps the built-in rules. Rules are
  // dropped for having no pattern, a blank name, or only blank patterns.
  for (const char* text : {R"({"blocked_apps": []})",
                           R"({"blocked_apps": [{"name": "Pusta"}, {"name": "   ", "match_any": ["x"]},
                                                {"name": "B", "match_any": ["  ", ""]}]})"}) {
    EXPECT_EQ(build_runtime_config(parse_runtime_config_file(text)).blocked_apps, default_blocked_app_rules())
        << text;
  }
  // The object form and the five-item array form can stand in one list.
  auto cfg = build_runtime_config(parse_runtime_config_file(
      R"({"blocked_apps": [{"name": "  Gra  ", "match_any": [" STEAM "], "process_contains": ["ŁÓDŹ.EXE"]},
                          ["Kalkulator", null, null, ["Kalkulator"], null]]})"));
  ASSERT_EQ(cfg.blocked_apps.size(), 2u);
  // Names are trimmed. Patterns are trimmed and lower-cased, non-ASCII letters included. The
  // match_any pattern lands in all three lists, and the process_contains pattern only in the
  // first.
  EXPECT_EQ(cfg.blocked_apps[0], (BlockedAppRule{"Gra", {"łódź.exe", "steam"}, {"steam"}, {"steam"}}));
  // In the array form, the fourth item fills only the rule's second list.
  EXPECT_EQ(cfg.blocked_apps[1], (BlockedAppRule{"Kalkulator", {}, {"kalkulator"}, {}}));
}

TEST(DefaultBlockedAppRules, TenRulesInOrderWithPatternsAsWritten) {
  auto rules = default_blocked_app_rules();
  std::vector<std::string> names;
  for (const auto& r : rules) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Teams", "Zoom", "Discord", "WhatsApp", "Messenger", "Signal",
                                             "Microsoft Word", "Adobe Acrobat Reader", "OpenOffice",
                                             "Zdjęcia (Photos)"}));
  // Patterns stay as written, including the leading blank of " word".
  EXPECT_EQ(rules[6].title_contains, (std::vector<std::string>{"microsoft word", " word"}));
  EXPECT_EQ(rules[9].path_contains, (std::vector<std::string>{"microsoft.windows.photos"}));
}

TEST(ConfigCandidates, OrderAndEachPathOnce) {
  // The fields are the executable path, the current folder, a subfolder name under it and one more
  // folder. The expected order is the executable's folder, the current folder, its subfolder, the
  // current folder's parent and grandparent, and then the last folder and its parent.
  ConfigSearch search{"/media/usb/app/kestrio", "/home/u/proj/build", "src-host", "/opt/dev/kestrio"};
  std::vector<fs::path> expected = {
      "/media/usb/app/kestrio.config.json",  "/home/u/proj/build/kestrio.config.json",
      "/home/u/proj/build/src-host/kestrio.config.json", "/home/u/proj/kestrio.config.json",
      "/home/u/kestrio.config.json",         "/opt/dev/kestrio/kestrio.config.json",
      "/opt/dev/kestrio.config.json"};
  EXPECT_EQ(config_candidates(search), expected);

  // The executable's folder as the current folder, a root without parents, no build settings.
  ConfigSearch same{"/media/usb/kestrio", "/media/usb/./", "", ""};
  // "/media/usb/./" is the executable's folder, so it is listed only once, followed by its two
  // parents.
  EXPECT_EQ(config_candidates(same), (std::vector<fs::path>{"/media/usb/kestrio.config.json",
                                                            "/media/kestrio.config.json",
                                                            "/kestrio.config.json"}));
  ConfigSearch root{std::nullopt, "/", "", ""};
  // "/" has no parents, and with no executable there is a single candidate.
  EXPECT_EQ(config_candidates(root), (std::vector<fs::path>{"/kestrio.config.json"}));
  // An empty search yields no path at all.
  EXPECT_TRUE(config_candidates(ConfigSearch{}).empty());
}

// The candidates here are tmp/usb, tmp/work/run, tmp/work/run/dev, tmp/work and tmp, which are the
// paths that the loading tests below write to.
struct ConfigFolders {
  TempDir tmp;
  fs::path exe_dir = tmp / "usb", cwd = tmp / "work" / "run";
  platform::FakeConsole console;
  ConfigFolders() {
    fs::create_directories(exe_dir);
    fs::create_directories(cwd);
  }
  ConfigSearch search() const { return {exe_dir / "kestrio", cwd, "dev", ""}; }
  // Each call reads the files afresh and prints to the fixture's console.
  RuntimeConfig load() { return load_runtime_config(search(), console); }
};

TEST(LoadRuntimeConfig, NoFileGivesDefaultsSilently) {
  ConfigFolders f;
  auto cfg = f.load();
  EXPECT_EQ(cfg.admin_password, "wqvz8067");
  EXPECT_FALSE(cfg.blokapp);
  EXPECT_EQ(cfg.blocked_apps.size(), 10u);
  // Finding no file prints nothing on either stream.
  EXPECT_EQ(f.console.out_text, "");
  EXPECT_EQ(f.console.err_text, "");
}

TEST(LoadRuntimeConfig, FirstUsableCandidateWinsAndIsNamed) {
  ConfigFolders f;
  // The trailing comma makes the first candidate unusable, so it is passed over without being
  // named. The third candidate is never reached.
  write_text(f.exe_dir / "kestrio.config.json", R"({"admin_password": "zly",})");
  write_text(f.cwd / "kestrio.config.json", "{\r\n  \"admin_password\": \"dobry\", // ok\r\n  \"blokapp\": 1\r\n}\r\n");
  write_text(f.cwd / "dev" / "kestrio.config.json", R"({"admin_password": "dalszy"})");
  auto cfg = f.load();
  EXPECT_EQ(cfg.admin_password, "dobry");
  EXPECT_TRUE(cfg.blokapp);
  // Only the file that was used is named, by its full path.
  EXPECT_EQ(f.console.out_text,
            "[CONFIG] Użyty plik konfiguracyjny: " + (f.cwd / "kestrio.config.json").string() + "\n");

  // Read again on every use: an edit shows at once.
  write_text(f.cwd / "kestrio.config.json", R"({"admin_password": "nowy", "blokapp": 256})");
  // blokapp 256 rejects the whole file, not just that key, so the next candidate wins.
  EXPECT_EQ(f.load().admin_password, "dalszy");
}

TEST(LoadRuntimeConfig, HostileFilesArePassedOverWithoutWaiting) {
  ConfigFolders f;
  fs::create_directories(f.exe_dir / "kestrio.config.json");                                  // a folder
  ASSERT_EQ(mkfifo((f.cwd / "kestrio.config.json").c_str(), 0600), 0);                         // a pipe
  // A lone 0xC5 byte is not valid UTF-8.
  write_text(f.cwd / "dev" / "kestrio.config.json", "{\"admin_password\": \"\xC5\"}");         // not UTF-8
  write_text(f.cwd.parent_path() / "kestrio.config.json",
             "{\"admin_password\": \"" + std::string(3 << 20, 'x') + "\"}");                   // huge
  write_text(f.tmp / "kestrio.config.json", R"({"admin_password": "ostatni"})");
  auto start = std::chrono::steady_clock::now();
  auto cfg = f.load();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(cfg.admin_password, "ostatni");
  // The half-second bound fails if the loader blocks on the pipe or reads without end.
  EXPECT_LT(took, std::chrono::milliseconds(500));
}

// A link at the file is not followed, whatever it names.
TEST(LoadRuntimeConfig, LinksAtTheFileArePassedOver) {
  ConfigFolders f;
  write_text(f.tmp / "elsewhere.json", R"({"admin_password": "z linku"})");
  // A link to a valid file is passed over as well.
  fs::create_symlink(f.tmp / "elsewhere.json", f.exe_dir / "kestrio.config.json");
  // A link to a device that never ends is passed over without being read.
  fs::create_symlink("/dev/zero", f.cwd / "kestrio.config.json");
  write_text(f.tmp / "kestrio.config.json", R"({"admin_password": "ostatni"})");
  EXPECT_EQ(f.load().admin_password, "ostatni");
  EXPECT_EQ(f.console.out_text, "[CONFIG] Użyty plik konfiguracyjny: " + (f.tmp / "kestrio.config.json").string() + "\n");
}

// The committee's file on the drive and a candidate's in the terminal's
// current folder, with other passwords and rules: once the drive's file was
// read, it holds while the drive is gone (torn out: nothing can be read;
// ejected: the folder beneath the mount point may hold anything), and an edit
// on the drive holds from the next use while the drive is there.
TEST(LoadRuntimeConfig, TheDrivesFileHoldsWhileTheDriveIsGone) {
  // The drive folder holds the executable, and the terminal folder is the current folder of
  // FakeServices.
  TempDir drive, terminal;
  FakeServices fakes;
  fakes.exe.exe = drive / "kestrio";
  fakes.env.cwd = terminal.path();
  write_text(drive / "kestrio.config.json",
             R"({"admin_password": "komisja", "secret_exit_password": "wyjscie", "blokapp": 1,
                 "blocked_apps": [{"name": "Gra", "process_contains": ["gra"]}]})");
  write_text(terminal / "kestrio.config.json",
             R"({"admin_password": "moje", "secret_exit_password": "moje-wyjscie", "blokapp": 0,
                 "blocked_apps": [{"name": "Nic", "process_contains": ["nic"]}]})");
  // The executable's folder comes first, so the drive's file wins over the terminal's.
  EXPECT_EQ(load_runtime_config(fakes.services).admin_password, "komisja");
  write_text(drive / "kestrio.config.json",
             R"({"admin_password": "komisja-2", "secret_exit_password": "wyjscie-2", "blokapp": 1,
                 "blocked_apps": [{"name": "Gra", "process_contains": ["gra"]}]})");
  EXPECT_EQ(load_runtime_config(fakes.services).admin_password, "komisja-2");

  auto committees = [&](const RuntimeConfig& cfg) {
    EXPECT_EQ(cfg.admin_password, "komisja-2");
    EXPECT_EQ(cfg.secret_exit_password, "wyjscie-2");
    EXPECT_TRUE(cfg.blokapp);
    ASSERT_EQ(cfg.blocked_apps.size(), 1u);
    // A rule object with only process_contains fills only the first list.
    EXPECT_EQ(cfg.blocked_apps[0], (BlockedAppRule{"Gra", {"gra"}, {}, {}})) << cfg.blocked_apps[0].name;
  };
  // Torn out: the drive's files cannot be read at all.
  fs::remove(drive / "kestrio.config.json");
  // A failing place stands for a drive that cannot be reached. With the file also gone, the
  // remembered reading answers and nothing is printed.
  fakes.exe.place = fail("Transport endpoint is not connected (os error 107)");
  fakes.console.out_text.clear();
  committees(load_runtime_config(fakes.services));
  EXPECT_EQ(fakes.console.out_text, "") << "no file was read";
  // Ejected: the executable's path leads into the folder beneath the mount point.
  write_text(drive / "kestrio.config.json", R"({"admin_password": "pod punktem montowania"})");
  // place still fails, so the readable file now under the path is ignored.
  committees(load_runtime_config(fakes.services));
  // The flags also come from the remembered reading while the drive is gone.
  EXPECT_EQ(get_app_runtime_flags(fakes.services), Json({{"blokapp", 1}}));
  EXPECT_EQ(fakes.console.out_text, "");

  // Put back: the drive's file is read again.
  fakes.exe.place = {};
  write_text(drive / "kestrio.config.json", R"({"admin_password": "po powrocie"})");
  // With place cleared, the drive counts as present again, and its file replaces the remembered
  // reading.
  EXPECT_EQ(load_runtime_config(fakes.services).admin_password, "po powrocie");
}

// While no drive file was ever read, the other folders are searched as ever,
// and the executable's folder only while the drive is in place. Once the
// drive's file was read, a faulty edit or its removal keeps its last reading,
// never the current folder's file.
TEST(LoadRuntimeConfig, TheOtherFoldersOnlyWhileNoDriveFileWasRead) {
  // This overload takes whether the drive is in place, and the memory, directly.
  ConfigFolders f;
  DriveMemory memory;
  auto load = [&](bool in_place) {
    return load_runtime_config(f.search(), in_place, memory, f.console).admin_password;
  };
  const std::string line = "[CONFIG] Użyty plik konfiguracyjny: ";
  write_text(f.exe_dir / "kestrio.config.json", R"({"admin_password": "pod"})");
  write_text(f.cwd / "kestrio.config.json", R"({"admin_password": "terminal"})");
  // The drive is not in place and nothing was remembered, so the executable's folder is skipped.
  EXPECT_EQ(load(false), "terminal") << "gone before any use: the folder beneath the mount point is no drive";
  EXPECT_FALSE(memory.config().has_value());
  fs::remove(f.exe_dir / "kestrio.config.json");
  EXPECT_EQ(load(true), "terminal") << "no drive file";
  write_text(f.exe_dir / "kestrio.config.json", R"({"admin_password": "komisja"})");
  EXPECT_EQ(load(true), "komisja");
  write_text(f.exe_dir / "kestrio.config.json", R"({"admin_password": "zepsuty",})");
  EXPECT_EQ(load(true), "komisja") << "a faulty edit";
  fs::remove(f.exe_dir / "kestrio.config.json");
  EXPECT_EQ(load(true), "komisja") << "the file removed";
  EXPECT_EQ(load(false), "komisja") << "the drive gone";
  const std::string terminal = line + (f.cwd / "kestrio.config.json").string() + "\n";
  // The terminal's file is named twice and the drive's file once. Calls that were answered from
  // memory print nothing.
  EXPECT_EQ(f.console.out_text, terminal + terminal + line + (f.exe_dir / "kestrio.config.json").string() + "\n");
}

TEST(GetAppRuntimeFlags, ReadsTheFileNextToTheExecutable) {
  TempDir tmp;
  FakeServices fakes;
  fakes.exe.exe = tmp / "kestrio";
  // With no file the flag is 0, and any value other than 1 also gives 0.
  EXPECT_EQ(get_app_runtime_flags(fakes.services), Json({{"blokapp", 0}}));
  write_text(tmp / "kestrio.config.json", R"({"blokapp": 1})");
  EXPECT_EQ(get_app_runtime_flags(fakes.services), Json({{"blokapp", 1}}));
  write_text(tmp / "kestrio.config.json", R"({"blokapp": 2})");
  EXPECT_EQ(get_app_runtime_flags(fakes.services), Json({{"blokapp", 0}}));
}

}  // namespace
}  // namespace kestrio::host
