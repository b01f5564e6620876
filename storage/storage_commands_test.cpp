// The storage commands as the page calls them, on temporary folders.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/command_table.h"
#include "host/fakes.h"
#include "storage/testing.h"

namespace kestrio::storage {
namespace {

namespace fs = std::filesystem;
using testing::files_under;
using testing::read_all;
using testing::TempDir;
using testing::write_text;

// A throwaway machine inside one temporary folder. usb stands for the drive holding the
// executable, and home for the user's profile. The command table is the one build_command_table
// gives the program, so calls go through the same argument parsing as calls from the page.
struct Machine {
  TempDir tmp;
  host::FakeServices fakes;
  host::FakeApp app;
  host::CommandTable table = host::build_command_table();
  // These paths are built from members declared earlier: tmp first, then usb and home, then the
  // folders under them. Moving a declaration above the one it uses would read an unconstructed
  // path.
  fs::path usb = tmp / "usb", home = tmp / "home";
  fs::path downloads = home / "Downloads", work = usb / "praca", backup = usb / "backup";
  // Only USERPROFILE and LOCALAPPDATA are set, not HOME, so a command that reads HOME sees none
  // until a test adds it. Only usb is created. Any Downloads, praca or backup folder found later
  // was made by a command.
  Machine() {
    fakes.exe.exe = usb / "kestrio";
    fakes.env.vars["USERPROFILE"] = home.string();
    fakes.env.vars["LOCALAPPDATA"] = (tmp / "local").string();
    fs::create_directories(usb);
  }
  // The arguments go in as dumped text, so the table parses them exactly as it would a message
  // from the page.
  Result<Json> call(const std::string& name, const Json& args) {
    return testing::call_command(table, fakes.services, app, name, args.dump());
  }
  // Lists the files under tmp as relative paths, such as "home/Downloads/e.pdf", so a test can
  // compare the whole tree before and after a call.
  std::vector<std::string> files() const { return files_under(tmp.path()); }
};

// Each char goes through unsigned char, so high bytes become 128 to 255 in the array, which is the
// u8 range the "data" arguments accept. For example, '\xFF' becomes 255, not -1.
Json bytes_of(std::string_view text) {
  Json array = Json::array();
  for (unsigned char c : text) array.push_back(c);
  return array;
}

// The explicit length keeps the embedded NUL and the bytes after it, which a C-string constructor
// would cut off. Tests compare files against this string to prove writes are byte for byte.
const std::string kPdf("%PDF-1.7\n\0\xFF\x80 treść\n%%EOF", 25);

// Every command that takes a name is tried with every escaping name. Each call must fail with the
// "Niedozwolona nazwa pliku" prefix, the tree must stay as it was, and neither backup nor
// Downloads may be created as a side effect. The praca folder exists beforehand, so a file written
// there would show up in files().
TEST(StorageCommands, NamesThatLeaveTheirFolderTouchNothing) {
  Machine m;
  write_text(m.tmp / "tajne.txt", "tajne");
  write_text(m.usb / "praca" / ".keep", "");
  auto before = m.files();
  std::vector<std::pair<std::string, Json>> calls;
  // The last name has an explicit length so its NUL stays inside. The part after the NUL must be
  // refused too.
  for (std::string name : std::vector<std::string>{"../tajne.txt", "..\\tajne.txt", "/etc/passwd", "\\x.pdf", "C:\\x.pdf", "a/../../b",
                           "..", std::string("a\0/../../tajne.txt", 18)}) {
    calls = {{"save_pdf_to_app_folder", {{"fileName", name}, {"fileData", bytes_of("x")}}},
             {"copy_pdf_to_app_folder", {{"fileName", name}}},
             {"save_pdf_backup_downloads", {{"fileName", name}, {"data", bytes_of("x")}}},
             {"save_pdf_backup_downloads_verbose", {{"fileName", name}, {"data", bytes_of("x")}}},
             {"save_binary_pdf", {{"filename", name}, {"data", bytes_of("x")}}},
             {"save_exam_html", {{"path", name}, {"html", "<p>x</p>"}}},
             {"load_exam_html", {{"path", name}}},
             {"save_backup_files", {{"filename", name}, {"content", "{}"}}},
             {"load_backup_file", {{"filename", name}}}};
    for (const auto& [command, args] : calls) {
      auto answer = m.call(command, args);
      ASSERT_FALSE(answer) << command << " " << name;
      EXPECT_TRUE(answer.error().starts_with("Niedozwolona nazwa pliku")) << command << ": " << answer.error();
    }
  }
  EXPECT_EQ(m.files(), before);
  EXPECT_FALSE(fs::exists(m.backup));
  EXPECT_FALSE(fs::exists(m.downloads));
}

// The second save replaces the first in both places. The nested name creates an A1 subfolder under
// Downloads and under praca. When both copies succeed, nothing is written to stderr or to the
// system log.
TEST(SavePdfToAppFolder, BothCopiesByteForByte) {
  Machine m;
  EXPECT_EQ(m.call("save_pdf_to_app_folder", {{"fileName", "A1/moj.pdf"}, {"fileData", bytes_of("stary")}}),
            Json(nullptr));
  EXPECT_EQ(m.call("save_pdf_to_app_folder", {{"fileName", "A1/moj.pdf"}, {"fileData", bytes_of(kPdf)}}),
            Json(nullptr));
  EXPECT_EQ(read_all(m.downloads / "A1" / "moj.pdf"), kPdf);
  EXPECT_EQ(read_all(m.work / "A1" / "moj.pdf"), kPdf);
  EXPECT_EQ(m.fakes.console.err_text, "");
  EXPECT_EQ(m.fakes.logs.sys, std::vector<std::string>{});
}

// The ways a copy fails: a file in the way of its folder, or (the drive's) a
// drive whose folder can no longer be found.
void work_blocked(Machine& m) { write_text(m.work, ""); }
// A plain file standing where a folder should be makes mkdir fail with File exists, and then
// creating the file inside it fail with Not a directory.
void backup_blocked(Machine& m) { write_text(m.backup, ""); }
// Makes the fake executable lookup fail. save_pdf_to_app_folder reports that failure behind
// "current_exe error:", and save_backup_files passes it on bare.
void drive_gone(Machine& m) { m.fakes.exe.place = fail("Transport endpoint is not connected (os error 107)"); }
void downloads_blocked(Machine& m) { write_text(m.downloads, ""); }
// Blocks only the kestrio_backup subfolder, so Downloads itself stays usable for PDFs.
void copy_folder_blocked(Machine& m) { write_text(m.downloads / "kestrio_backup", ""); }
// Removes USERPROFILE and LOCALAPPDATA along with any HOME, so no home folder can be found.
void no_home(Machine& m) { m.fakes.env.vars.clear(); }

// One stored copy is enough for the examination to end: the answer is null
// unless both failed, and the failed copy is named on the console and in the
// system log. An earlier PDF in a failed copy is kept (see the full drive below).
TEST(SavePdfToAppFolder, OneStoredCopyIsEnough) {
  // The expected error when praca is a plain file. The {work} placeholder is filled in with
  // m.work's path by with_folders below.
  const std::string create_in_work = "File::create {work}/e.pdf error: Not a directory (os error 20)";
  // Each case lists its arrangers, applied in order, and which copies must hold kPdf. It also
  // gives the exact stderr text, the expected system-log lines, and the error the call must
  // return, or nullopt for a null answer.
  struct Case {
    std::vector<void (*)(Machine&)> arrange;
    bool in_downloads, in_work;
    std::string console;  // with {work} and {downloads} for the folders
    std::vector<std::string> sys;
    std::optional<std::string> error;
  } cases[] = {
      {{work_blocked}, true, false,
       "[save_pdf_to_app_folder] mkdir {work} error: File exists (os error 17)\n"
       "[write_all_bytes] mkdir {work} error: File exists (os error 17)\n"
       "[save_pdf_to_app_folder] zapis do 'praca' nieudany: " + create_in_work + "\n",
       {"[WARN] PDF zapisany tylko w Pobrane; kopia w folderze 'praca' obok EXE nieudana: " + create_in_work},
       std::nullopt},
      {{drive_gone}, true, false,
       "[save_pdf_to_app_folder] zapis do 'praca' nieudany: current_exe error: Transport endpoint is not connected "
       "(os error 107)\n",
       {"[WARN] PDF zapisany tylko w Pobrane; kopia w folderze 'praca' obok EXE nieudana: current_exe error: "
        "Transport endpoint is not connected (os error 107)"},
       std::nullopt},
      {{downloads_blocked}, false, true,
       "[save_pdf_to_app_folder] mkdir Downloads parent error: File exists (os error 17)\n"
       "[write_all_bytes] mkdir {downloads} error: File exists (os error 17)\n"
       "[save_pdf_to_app_folder] zapis do Pobrane nieudany: File::create {downloads}/e.pdf error: Not a directory "
       "(os error 20)\n",
       {"[WARN] PDF zapisany tylko w folderze 'praca' obok EXE; kopia w Pobrane nieudana: File::create "
        "{downloads}/e.pdf error: Not a directory (os error 20)"},
       std::nullopt},
      {{downloads_blocked, drive_gone}, false, false,
       "[save_pdf_to_app_folder] mkdir Downloads parent error: File exists (os error 17)\n"
       "[write_all_bytes] mkdir {downloads} error: File exists (os error 17)\n"
       "[save_pdf_to_app_folder] zapis do Pobrane nieudany: File::create {downloads}/e.pdf error: Not a directory "
       "(os error 20)\n"
       "[save_pdf_to_app_folder] zapis do 'praca' nieudany: current_exe error: Transport endpoint is not connected "
       "(os error 107)\n",
       {"[ERROR] Nie zapisano PDF ani w Pobrane (File::create {downloads}/e.pdf error: Not a directory (os error 20)), "
        "ani w folderze 'praca' obok EXE (current_exe error: Transport endpoint is not connected (os error 107))"},
       "Nie udało się zapisać PDF ani w Pobrane, ani w folderze 'praca' obok EXE."},
  };
  // A fresh Machine per case keeps one case's blocked folders out of the next case.
  for (const auto& c : cases) {
    Machine m;
    for (auto arrange : c.arrange) arrange(m);
    // Replaces every {work} and {downloads} with the real path, searching from the start each
    // time. This stops because no real path contains a placeholder.
    auto with_folders = [&](std::string text) {
      for (auto [key, folder] : {std::pair{"{work}", m.work}, std::pair{"{downloads}", m.downloads}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::string(key).size(), folder.string());
      }
      return text;
    };
    std::string what = with_folders(c.console);
    auto answer = m.call("save_pdf_to_app_folder", {{"fileName", "e.pdf"}, {"fileData", bytes_of(kPdf)}});
    if (c.error) EXPECT_EQ(answer.error(), *c.error) << what;
    else EXPECT_EQ(answer, Json(nullptr)) << what;
    // A file that exists but differs from kPdf, such as a partial write, counts as not stored.
    EXPECT_EQ(fs::is_regular_file(m.downloads / "e.pdf") && read_all(m.downloads / "e.pdf") == kPdf, c.in_downloads) << what;
    EXPECT_EQ(fs::is_regular_file(m.work / "e.pdf") && read_all(m.work / "e.pdf") == kPdf, c.in_work) << what;
    // The whole stderr text is compared, so the order of messages matters. Where both copies fail,
    // the Downloads messages come before the praca message.
    EXPECT_EQ(m.fakes.console.err_text, what);
    std::vector<std::string> sys;
    for (const auto& line : c.sys) sys.push_back(with_folders(line));
    EXPECT_EQ(m.fakes.logs.sys, sys) << what;
  }
}

// Each backup copy is stored whatever became of the other; the answer is the
// drive copy's error when it failed, else the Downloads copy's.
TEST(SaveBackupFiles, EachCopyWhateverTheOther) {
  // The content has newlines and Polish letters, so the comparisons below check that the UTF-8
  // text is stored unchanged.
  const std::string name = "A1_2025-06-01_10-00-00.json", content = "[\n  {\n    \"html\": \"zażółć\"\n  }\n]";
  struct Case {
    std::vector<void (*)(Machine&)> arrange;
    bool on_drive, in_downloads;
    // When both copies fail the drive's error is expected, as the last two cases show. For
    // example, drive_gone with no_home gives the drive's error, not the missing home folder.
    std::optional<std::string> error;
  } cases[] = {
      {{}, true, true, std::nullopt},
      {{backup_blocked}, false, true, "File exists (os error 17)"},
      {{drive_gone}, false, true, "Transport endpoint is not connected (os error 107)"},
      {{copy_folder_blocked}, true, false, "File exists (os error 17)"},
      {{no_home}, true, false, "Nie można znaleźć katalogu domowego"},
      {{backup_blocked, copy_folder_blocked}, false, false, "File exists (os error 17)"},
      {{drive_gone, no_home}, false, false, "Transport endpoint is not connected (os error 107)"},
  };
  for (const auto& c : cases) {
    Machine m;
    for (auto arrange : c.arrange) arrange(m);
    std::string what = c.error.value_or("no failure");
    for (const char* target : {"pendrive", "downloads"}) {  // both timers store both copies
      auto answer = m.call("save_backup_files", {{"filename", name}, {"content", content}, {"target", target}});
      if (c.error) EXPECT_EQ(answer.error(), *c.error) << target;
      else EXPECT_EQ(answer, Json(nullptr)) << target;
      EXPECT_EQ(fs::is_regular_file(m.backup / name) && read_all(m.backup / name) == content, c.on_drive) << what;
      fs::path copy = m.downloads / "kestrio_backup" / name;
      EXPECT_EQ(fs::is_regular_file(copy) && read_all(copy) == content, c.in_downloads) << what;
      std::error_code ignored;  // the second call must store them anew
      fs::remove(m.backup / name, ignored);
      fs::remove(copy, ignored);
    }
  }
}

// The drive as a real small file system that fills up while the second PDF is
// written: the first PDF stays byte for byte; the Downloads copy is enough.
TEST(SavePdfToAppFolder, AFullDriveKeepsTheFirstPdf) {
  // Mounting a 64 KiB tmpfs over praca needs privileges, so the test skips where mount fails.
  // Unmount is declared after m, so it is destroyed first and detaches the mount before TempDir
  // removes the folder, even when an ASSERT ends the test early.
  Machine m;
  fs::create_directories(m.work);
  if (::mount("tmpfs", m.work.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  struct Unmount {
    fs::path dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{m.work};
  // About 30 KB fits in 64 KiB, but about 120 KB cannot, so the second write runs out of space (os
  // error 28) partway through.
  std::string first = kPdf + std::string(30'000, 'a'), second = kPdf + std::string(120'000, 'b');
  ASSERT_EQ(m.call("save_pdf_to_app_folder", {{"fileName", "moj-egzamin-A1.pdf"}, {"fileData", bytes_of(first)}}),
            Json(nullptr));
  auto full = m.call("save_pdf_to_app_folder", {{"fileName", "moj-egzamin-A1.pdf"}, {"fileData", bytes_of(second)}});
  fs::path target = m.work / "moj-egzamin-A1.pdf";
  EXPECT_EQ(full, Json(nullptr));
  EXPECT_EQ(m.fakes.logs.sys, std::vector<std::string>{"[WARN] PDF zapisany tylko w Pobrane; kopia w folderze 'praca' "
                                                       "obok EXE nieudana: write_all " + target.string() +
                                                       " error: No space left on device (os error 28)"});
  // After the failed write, praca still holds the first PDF and no other file, while Downloads has
  // the second.
  EXPECT_EQ(read_all(target), first);
  EXPECT_EQ(files_under(m.work), std::vector<std::string>{"moj-egzamin-A1.pdf"});
  EXPECT_EQ(read_all(m.downloads / "moj-egzamin-A1.pdf"), second);
}

// HOME was never set, so erasing USERPROFILE leaves no home folder. The call then fails and writes
// nothing at all, not even the praca copy.
TEST(SavePdfToAppFolder, LookupFailures) {
  Machine m;
  m.fakes.env.vars.erase("USERPROFILE");
  EXPECT_EQ(m.call("save_pdf_to_app_folder", {{"fileName", "e.pdf"}, {"fileData", bytes_of(kPdf)}}).error(),
            "Nie można znaleźć katalogu domowego (HOME/USERPROFILE)");
  EXPECT_EQ(m.files(), std::vector<std::string>{});

  // HOME alone is enough for the Downloads copy, which shows that both variables are consulted.
  m.fakes.env.vars["HOME"] = m.home.string();
  m.fakes.exe.exe = fail("No such file or directory (os error 2)");  // the Downloads copy is stored all the same
  EXPECT_EQ(m.call("save_pdf_to_app_folder", {{"fileName", "e.pdf"}, {"fileData", bytes_of(kPdf)}}), Json(nullptr));
  EXPECT_EQ(m.files(), std::vector<std::string>{"home/Downloads/e.pdf"});

  // Argument errors come first and write nothing.
  EXPECT_EQ(m.call("save_pdf_to_app_folder", Json::object()).error(),
            "invalid args `fileName` for command `save_pdf_to_app_folder`: command save_pdf_to_app_folder missing "
            "required key fileName");
  // 256 is outside u8, so the whole "data" array is rejected while the arguments are parsed.
  EXPECT_EQ(m.call("save_binary_pdf", {{"filename", "x.pdf"}, {"data", {1, 256}}}).error(),
            "invalid args `data` for command `save_binary_pdf`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(m.files(), std::vector<std::string>{"home/Downloads/e.pdf"});
}

// As the root copy of a session user: what lands in their Downloads is theirs,
// the drive's copies are the program's, and no link in their folders is followed.
TEST(StorageCommands, TheSessionUsersCopiesAreTheirs) {
  // Run as root with env.owner set to nobody: files and folders made in nobody's home must belong
  // to nobody, while the drive's copies stay root's. The test skips without root or that user.
  Machine m;
  passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (!pw) GTEST_SKIP() << "needs root and the user nobody";
  m.fakes.env.owner = platform::FileOwner{pw->pw_uid, pw->pw_gid, {pw->pw_gid}};
  m.fakes.env.vars["HOME"] = m.home.string();
  ::chmod(m.tmp.path().c_str(), 0755);
  fs::create_directories(m.home);
  ASSERT_EQ(::chown(m.home.c_str(), pw->pw_uid, pw->pw_gid), 0);
  // lstat reports a symlink as itself, not its target. The mode is masked to the permission bits
  // so it can be compared with 0700.
  auto owner_of = [](const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return std::pair{st.st_uid, st.st_mode & 07777};
  };

  ASSERT_EQ(m.call("save_backup_files", {{"filename", "A1_2025-06-01_10-00-00.json"}, {"content", "{}"}}), Json(nullptr));
  ASSERT_EQ(m.call("save_pdf_to_app_folder", {{"fileName", "moj-egzamin-A1.pdf"}, {"fileData", bytes_of(kPdf)}}),
            Json(nullptr));
  // Folders created for the user are owned by them and made with mode 0700.
  EXPECT_EQ(owner_of(m.downloads), std::pair(pw->pw_uid, 0700u));
  EXPECT_EQ(owner_of(m.downloads / "kestrio_backup"), std::pair(pw->pw_uid, 0700u));
  EXPECT_EQ(owner_of(m.downloads / "kestrio_backup" / "A1_2025-06-01_10-00-00.json").first, pw->pw_uid);
  EXPECT_EQ(owner_of(m.downloads / "moj-egzamin-A1.pdf").first, pw->pw_uid);
  EXPECT_EQ(owner_of(m.backup / "A1_2025-06-01_10-00-00.json").first, 0u);
  EXPECT_EQ(owner_of(m.work / "moj-egzamin-A1.pdf").first, 0u);

  // A full target path in their home is theirs too, and only there.
  for (const char* command : {"save_pdf_at_path", "save_pdf_at_path_verbose", "save_pdf_atomic", "save_pdf_and_close_path"}) {
    fs::path target = m.home / "Dokumenty" / command / "p.pdf";
    ASSERT_TRUE(m.call(command, {{"path", target.string()}, {"data", bytes_of(kPdf)}})) << command;
    EXPECT_EQ(read_all(target), kPdf) << command;
    EXPECT_EQ(owner_of(target).first, pw->pw_uid) << command;
    EXPECT_EQ(owner_of(target.parent_path()), std::pair(pw->pw_uid, 0700u)) << command;
  }
  EXPECT_EQ(owner_of(m.home / "Dokumenty"), std::pair(pw->pw_uid, 0700u));
  // A path outside the user's home is written as root, unchanged.
  ASSERT_TRUE(m.call("save_pdf_at_path", {{"path", (m.tmp / "poza" / "p.pdf").string()}, {"data", bytes_of(kPdf)}}));
  EXPECT_EQ(owner_of(m.tmp / "poza" / "p.pdf").first, 0u);

  // Links planted in their Downloads: a folder on the way, and a PDF to copy.
  write_text(m.tmp / "root-only", "tajne");
  ::chmod((m.tmp / "root-only").c_str(), 0600);
  fs::create_directories(m.tmp / "elsewhere");
  fs::remove_all(m.downloads / "kestrio_backup");
  // kestrio_backup becomes a link to another folder. The save must fail with os error 40 instead
  // of writing there, and elsewhere must stay empty.
  fs::create_directory_symlink(m.tmp / "elsewhere", m.downloads / "kestrio_backup");
  fs::create_symlink(m.tmp / "root-only", m.downloads / "x.pdf");
  EXPECT_EQ(m.call("save_backup_files", {{"filename", "b.json"}, {"content", "{}"}}).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(m.call("copy_pdf_to_app_folder", {{"fileName", "x.pdf"}}).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(files_under(m.tmp / "elsewhere"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(m.work / "x.pdf"));
}

TEST(PdfCommands, CopyAndDownloadsVariants) {
  Machine m;
  // Copying from Downloads reports a missing source file with its OS error, not a name error.
  EXPECT_EQ(m.call("copy_pdf_to_app_folder", {{"fileName", "brak.pdf"}}).error(),
            "No such file or directory (os error 2)");
  write_text(m.downloads / "e.pdf", kPdf);
  EXPECT_EQ(m.call("copy_pdf_to_app_folder", {{"fileName", "e.pdf"}}), Json(nullptr));
  EXPECT_EQ(read_all(m.work / "e.pdf"), kPdf);

  // A nested name creates the k subfolder in Downloads.
  EXPECT_EQ(m.call("save_pdf_backup_downloads", {{"fileName", "k/b.pdf"}, {"data", bytes_of(kPdf)}}), Json(nullptr));
  EXPECT_EQ(read_all(m.downloads / "k" / "b.pdf"), kPdf);

  // The verbose copy prefers HOME; the others USERPROFILE.
  m.fakes.env.vars["HOME"] = (m.tmp / "inny").string();
  auto verbose = m.call("save_pdf_backup_downloads_verbose", {{"fileName", "v.pdf"}, {"data", bytes_of(kPdf)}});
  // The file lands under HOME's Downloads, not under USERPROFILE's.
  fs::path target = m.tmp / "inny" / "Downloads" / "v.pdf";
  EXPECT_EQ(verbose, Json("OK: kopia w Downloads => " + target.string()));
  EXPECT_EQ(read_all(target), kPdf);
  EXPECT_EQ(m.fakes.logs.sys, std::vector<std::string>{"OK: kopia w Downloads => " + target.string()});

  // A plain file named x blocks the subfolder the nested name needs. The error text goes both to
  // the answer and, prefixed, to stderr.
  write_text(m.tmp / "inny" / "Downloads" / "x", "");
  auto blocked = m.call("save_pdf_backup_downloads_verbose", {{"fileName", "x/v.pdf"}, {"data", bytes_of(kPdf)}});
  std::string message = "mkdir " + (m.tmp / "inny" / "Downloads" / "x").string() + " error: File exists (os error 17)";
  EXPECT_EQ(blocked.error(), message);
  EXPECT_EQ(m.fakes.console.err_text, "[save_pdf_backup_downloads_verbose] " + message + "\n");

  // With no home variables, the two Downloads commands fail with different messages.
  m.fakes.env.vars.clear();
  EXPECT_EQ(m.call("save_pdf_backup_downloads_verbose", {{"fileName", "v.pdf"}, {"data", bytes_of(kPdf)}}).error(),
            "Brak HOME/USERPROFILE – nie mogę wyznaczyć ~/Downloads");
  EXPECT_EQ(m.call("save_pdf_backup_downloads", {{"fileName", "v.pdf"}, {"data", bytes_of(kPdf)}}).error(),
            "Brak HOME/USERPROFILE");
}

// Missing parent folders of a given path are created. A path that names an existing folder fails
// with Is a directory.
TEST(PdfCommands, WritesToAGivenPath) {
  Machine m;
  fs::path target = m.tmp / "gdzie" / "indziej" / "p.pdf";
  EXPECT_EQ(m.call("save_pdf_at_path", {{"path", target.string()}, {"data", bytes_of(kPdf)}}), Json(nullptr));
  EXPECT_EQ(read_all(target), kPdf);
  EXPECT_EQ(m.call("save_pdf_at_path", {{"path", (m.tmp / "gdzie").string()}, {"data", bytes_of(kPdf)}}).error(),
            "write " + (m.tmp / "gdzie").string() + ": Is a directory (os error 21)");

  fs::path v = m.tmp / "v" / "p.pdf";
  EXPECT_EQ(m.call("save_pdf_at_path_verbose", {{"path", v.string()}, {"data", bytes_of(kPdf)}}),
            Json("OK: zapisano " + v.string()));
  EXPECT_EQ(read_all(v), kPdf);
  write_text(m.tmp / "plik", "");
  fs::path bad = m.tmp / "plik" / "sub" / "p.pdf";
  std::string message = "mkdir " + (m.tmp / "plik" / "sub").string() + " error: Not a directory (os error 20)";
  // A file named plik stands where a folder is needed. The verbose command logs a START line and a
  // result line for every call, failed or not.
  EXPECT_EQ(m.call("save_pdf_at_path_verbose", {{"path", bad.string()}, {"data", bytes_of(kPdf)}}).error(), message);
  EXPECT_EQ(m.fakes.logs.sys, (std::vector<std::string>{
                                  "[save_pdf_at_path_verbose] START -> " + v.string(),
                                  "[save_pdf_at_path_verbose] OK: zapisano " + v.string(),
                                  "[save_pdf_at_path_verbose] START -> " + bad.string(),
                                  "[save_pdf_at_path_verbose] " + message,
                              }));
}

TEST(PdfCommands, AtomicSaveThroughATemporaryFile) {
  Machine m;
  m.fakes.clock.now = 1'700'000'000;
  fs::path dir = m.tmp / "Egzamin A";
  auto saved = m.call("save_pdf_atomic", {{"path", " \tfile://" + (m.tmp / "Egzamin%20A" / "p.pdf").string() + "\n"},
                                          {"data", bytes_of(kPdf)}});
  EXPECT_EQ(saved, Json("OK: zapisano " + (dir / "p.pdf").string()));
  EXPECT_EQ(read_all(dir / "p.pdf"), kPdf);
  EXPECT_FALSE(fs::exists(dir / ".1700000000000.tmp"));
  EXPECT_EQ(m.fakes.logs.sys.back(), "OK: zapisano " + (dir / "p.pdf").string());

  // Empty data is reported as an error, yet the target is left at 0 bytes.
  EXPECT_EQ(m.call("save_pdf_atomic", {{"path", (dir / "p.pdf").string()}, {"data", Json::array()}}).error(),
            "Plik ma 0 B: " + (dir / "p.pdf").string());
  EXPECT_EQ(fs::file_size(dir / "p.pdf"), 0u);
  // "", "  " and "/" give no parent folder to write into.
  for (const char* path : {"", "  ", "/"}) {
    EXPECT_EQ(m.call("save_pdf_atomic", {{"path", path}, {"data", bytes_of(kPdf)}}).error(),
              "Nie udało się wyznaczyć katalogu docelowego");
  }
  // A clock before the epoch makes the temporary name impossible to compute, so the call fails
  // with the time error.
  m.fakes.clock.now = -1;
  EXPECT_EQ(m.call("save_pdf_atomic", {{"path", (dir / "p.pdf").string()}, {"data", bytes_of(kPdf)}}).error(),
            "czas systemowy error: second time provided was later than self");
}

// A stale praca.pdf.tmp beside the target is gone after the save, and one close request reaches
// the main window.
TEST(PdfCommands, SaveAndCloseAsksTheWindowToClose) {
  Machine m;
  fs::path target = m.tmp / "out" / "praca.pdf";
  write_text(m.tmp / "out" / "praca.pdf.tmp", "stary tymczasowy");
  EXPECT_EQ(m.call("save_pdf_and_close_path", {{"path", target.string()}, {"data", bytes_of(kPdf)}}), Json(nullptr));
  EXPECT_EQ(read_all(target), kPdf);
  EXPECT_FALSE(fs::exists(m.tmp / "out" / "praca.pdf.tmp"));
  EXPECT_EQ(m.app.main_window.close_requests, 1);

  fs::path other = m.tmp / "out" / "kopia.txt";
  // Empty data fails with its own message and sends no close request, but the 0-byte file stays.
  EXPECT_EQ(m.call("save_pdf_and_close_path", {{"path", other.string()}, {"data", Json::array()}}).error(),
            "Plik ma 0 bajtów: " + other.string());
  EXPECT_EQ(m.app.main_window.close_requests, 1);
  EXPECT_EQ(fs::file_size(other), 0u);

  m.app.has_window = false;  // no window: nothing reported
  EXPECT_EQ(m.call("save_pdf_and_close_path", {{"path", (m.tmp / "out" / "egzamin").string()},
                                               {"data", bytes_of(kPdf)}}),
            Json(nullptr));
  // The name without an extension is written as given, and no .tmp file is left in out.
  EXPECT_EQ(m.files(), (std::vector<std::string>{"out/egzamin", "out/kopia.txt", "out/praca.pdf"}));
}

// A target that names a folder is refused before anything is written or made.
TEST(PdfCommands, AFolderIsNoTarget) {
  Machine m;
  fs::create_directories(m.tmp / "out" / "folder");
  write_text(m.tmp / "out" / "folder" / "x", "");
  fs::path out = m.tmp / "out";
  // The error repeats the path as given, so a trailing "/" or "/." shows in the expected target.
  struct Case {
    std::string path;
    fs::path target;  // as the error names it
  } cases[] = {
      {(out / "folder").string(), out / "folder"},
      {(out / "folder").string() + "/", out / "folder/"},
      {(out / "nowy").string() + "/", out / "nowy/"},
      {(out / "folder").string() + "/.", out / "folder/."},
  };
  auto before = m.files();
  for (const auto& c : cases) {
    for (const char* command : {"save_pdf_atomic", "save_pdf_and_close_path"}) {
      auto answer = m.call(command, {{"path", c.path}, {"data", bytes_of(kPdf)}});
      EXPECT_EQ(answer.error(), "create " + c.target.string() + " error: Is a directory (os error 21)")
          << command << " " << c.path;
    }
  }
  EXPECT_EQ(m.files(), before);
  // Even for the nonexistent "nowy/", no folder is created before the refusal.
  EXPECT_FALSE(fs::exists(out / "nowy"));
  EXPECT_EQ(files_under(m.tmp / "out"), std::vector<std::string>{"folder/x"});
  EXPECT_EQ(m.app.main_window.close_requests, 0);
}

// The smart save turns ':' and '/' into '-', so "Egzamin: A/B.pdf" is stored as "Egzamin-
// A-B.pdf". The executable folder is still unknown here, so only the Downloads copy is made, and
// its report carries a note.
TEST(PdfCommands, SmartSaveReportsWhatItStored) {
  Machine m;
  fs::path xdg = m.tmp / "Pobrane";
  m.app.downloads = xdg;
  auto report = m.call("save_pdf_smart", {{"fileName", "Egzamin: A/B.pdf"}, {"data", bytes_of(kPdf)}});
  EXPECT_EQ(m.app.tasks, 1);
  EXPECT_EQ(report, Json("Kopia: " + (xdg / "Egzamin- A-B.pdf").string() +
                         "\n--- Uwagi ---\nUwaga: nie uzyskano katalogu .exe: unknown path"));
  EXPECT_EQ(read_all(xdg / "Egzamin- A-B.pdf"), kPdf);

  // Once the executable folder is known, the main save goes to its praca folder and the report
  // names both files.
  m.app.exe_dir = m.usb;
  EXPECT_EQ(m.call("save_pdf_smart", {{"fileName", "e.pdf"}, {"data", bytes_of(kPdf)}}),
            Json("Główny zapis: " + (m.work / "e.pdf").string() + "\nKopia: " + (xdg / "e.pdf").string()));
  EXPECT_EQ(read_all(m.work / "e.pdf"), kPdf);

  m.app.downloads = fs::path();  // an empty download folder: no copy and no note
  // z.pdf is a folder here, so the main save fails with Is a directory, and with no download
  // folder there is no other copy.
  write_text(m.work / "z.pdf" / "x", "");
  auto none = m.call("save_pdf_smart", {{"fileName", "z.pdf"}, {"data", bytes_of(kPdf)}});
  EXPECT_EQ(none.error(), "NIE UDAŁO SIĘ ZAPISAĆ PDF (żaden wariant)\nBŁĄD zapisu głównego (praca): " +
                              (m.work / "z.pdf").string() + " -> File::create " + (m.work / "z.pdf").string() +
                              " error: Is a directory (os error 21)");
  // When both lookups fail, the error lists a note for each of them.
  m.app.exe_dir = fail("unknown path");
  m.app.downloads = fail("unknown path");
  EXPECT_EQ(m.call("save_pdf_smart", {{"fileName", "z.pdf"}, {"data", bytes_of(kPdf)}}).error(),
            "NIE UDAŁO SIĘ ZAPISAĆ PDF (żaden wariant)\nUwaga: nie uzyskano katalogu .exe: unknown path\n"
            "Uwaga: nie uzyskano katalogu Pobrane: unknown path");
}

TEST(BackupCommands, SaveListLoadClear) {
  Machine m;
  m.fakes.env.vars["HOME"] = m.home.string();
  // An empty list is an empty JSON array, not null.
  EXPECT_EQ(m.call("list_backup_files", Json::object()), Json::array());
  for (const char* name : {"egzamin_2025-06-01_10-00-00.json", "egzamin_2025-06-01_10-03-00.json"}) {
    EXPECT_EQ(m.call("save_backup_files", {{"filename", name}, {"content", "{\"html\":\"zażółć\"}"},
                                           {"target", "pendrive"}}),
              Json(nullptr));
  }
  EXPECT_EQ(read_all(m.backup / "egzamin_2025-06-01_10-00-00.json"), "{\"html\":\"zażółć\"}");
  EXPECT_EQ(read_all(m.home / "Downloads" / "kestrio_backup" / "egzamin_2025-06-01_10-03-00.json"),
            "{\"html\":\"zażółć\"}");
  // A .txt file, a .JSON file in upper case and a .json file in a subfolder are all left out of
  // the list. The expected order is the names in descending byte order.
  write_text(m.backup / "notatka.txt", "");
  write_text(m.backup / "kopia.JSON", "");
  write_text(m.backup / "A2_2025-01-01_00-00-00.json", "{}");
  fs::create_directories(m.backup / "sub");
  write_text(m.backup / "sub" / "w.json", "");
  EXPECT_EQ(m.call("list_backup_files", Json::object()),
            Json({"egzamin_2025-06-01_10-03-00.json", "egzamin_2025-06-01_10-00-00.json",
                  "A2_2025-01-01_00-00-00.json"}));

  EXPECT_EQ(m.call("load_backup_file", {{"filename", "A2_2025-01-01_00-00-00.json"}}), Json("{}"));
  m.fakes.console.out_text.clear();
  fs::path missing = m.backup / "brak\".json";
  // The quote in the name shows that the log prints the filename in escaped form, followed by the
  // path it looked for.
  EXPECT_EQ(m.call("load_backup_file", {{"filename", "brak\".json"}}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(m.fakes.console.out_text,
            "[backup] load_backup_file: filename = \"brak\\\".json\"\n"
            "[backup] load_backup_file: szukam pliku " + missing.string() + "\n"
            "[backup] load_backup_file: error: No such file or directory (os error 2)\n"
            "[backup] load_backup_file: read_to_string zwróciło błąd\n");

  // Clearing removes every top-level file in backup, including the unlisted ones, but not the
  // subfolder. The two Downloads copies stay.
  EXPECT_EQ(m.call("clear_backup_files", Json::object()), Json(nullptr));
  EXPECT_EQ(files_under(m.backup), std::vector<std::string>{"sub/w.json"});
  EXPECT_EQ(files_under(m.home / "Downloads" / "kestrio_backup").size(), 2u);
}

TEST(BackupCommands, FailuresAndMissingFolders) {
  Machine m;
  // Clearing with no backup folder succeeds without creating one.
  EXPECT_EQ(m.call("clear_backup_files", Json::object()), Json(nullptr));
  EXPECT_FALSE(fs::exists(m.backup));
  m.fakes.env.vars.clear();
  // With no home folder the drive copy is still written, but the call reports the Downloads
  // failure.
  EXPECT_EQ(m.call("save_backup_files", {{"filename", "b.json"}, {"content", "{}"}}).error(),
            "Nie można znaleźć katalogu domowego");
  EXPECT_EQ(read_all(m.backup / "b.json"), "{}");
  write_text(m.backup / "zly.json", "\xC0\xAF");
  EXPECT_EQ(m.call("load_backup_file", {{"filename", "zly.json"}}).error(), "stream did not contain valid UTF-8");
  // An executable at "/" has no parent folder, so listing fails with its own message.
  m.fakes.exe.exe = fs::path("/");
  EXPECT_EQ(m.call("list_backup_files", Json::object()).error(), "Brak katalogu exe");
  m.fakes.exe.exe = fail("Permission denied (os error 13)");
  EXPECT_EQ(m.call("clear_backup_files", Json::object()).error(), "Permission denied (os error 13)");
}

TEST(HtmlAndBinaryCommands, UnderTheExecutablesFolder) {
  Machine m;
  // HTML goes under the executable's folder itself, not under praca. A backslash in the path is
  // accepted as a separator when loading.
  EXPECT_EQ(m.call("save_exam_html", {{"path", "egzamin/praca.html"}, {"html", "<p>Zażółć\r\n</p>"}}), Json(nullptr));
  EXPECT_EQ(read_all(m.usb / "egzamin" / "praca.html"), "<p>Zażółć\r\n</p>");
  EXPECT_EQ(m.call("load_exam_html", {{"path", "egzamin\\praca.html"}}), Json("<p>Zażółć\r\n</p>"));

  // A nested name fails because only praca itself is created, not the A1 subfolder. A plain name
  // then succeeds.
  EXPECT_EQ(m.call("save_binary_pdf", {{"filename", "A1/moj.pdf"}, {"data", bytes_of(kPdf)}}).error(),
            "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(m.work));
  EXPECT_EQ(m.call("save_binary_pdf", {{"filename", "moj.pdf"}, {"data", bytes_of(kPdf)}}), Json(nullptr));
  EXPECT_EQ(read_all(m.work / "moj.pdf"), kPdf);
}

}  // namespace
}  // namespace kestrio::storage
