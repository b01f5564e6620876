// What the candidate can plant on the drive and in their own folders before
// the program starts — a link at the file, a link at a folder on the way, a
// pipe, a link to a device, a folder, a dangling link — against every writer
// and reader of those files, through the page's commands and the log writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include "host/command_table.h"
#include "host/fakes.h"
#include "host/file_logs.h"
#include "host/log_commands.h"
#include "storage/testing.h"

namespace kestrio::storage {
namespace {

namespace fs = std::filesystem;
using testing::files_under;
using testing::read_all;
using testing::TempDir;
using testing::write_text;

constexpr std::string_view kLink = "Too many levels of symbolic links (os error 40)";
constexpr std::string_view kFolder = "Is a directory (os error 21)";
constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kSecret = "tajne: tylko root";

Json bytes_of(std::string_view text) {
  Json array = Json::array();
  for (unsigned char c : text) array.push_back(c);
  return array;
}

// A drive with the executable, the user's home, and what must never be
// reached: a root-only file, and a folder elsewhere.
struct Machine {
  TempDir tmp;
  host::FakeServices fakes;
  host::FakeApp app;
  host::CommandTable table = host::build_command_table();
  host::FileLogs logs{fakes.clock, fakes.env, fakes.exe};
  fs::path usb = tmp / "usb", home = tmp / "home", local = tmp / "local";
  fs::path downloads = home / "Downloads";
  fs::path secret = tmp / "root-only", elsewhere = tmp / "elsewhere", dangling = tmp / "nowy";
  Machine() {
    fakes.exe.exe = usb / "kestrio";
    fakes.env.vars["USERPROFILE"] = home.string();
    fakes.env.vars["HOME"] = home.string();
    fakes.env.vars["LOCALAPPDATA"] = local.string();
    app.exe_dir = usb;
    app.downloads = downloads;
    fs::create_directories(usb);
    fs::create_directories(downloads);
    write_text(secret, kSecret);
    ::chmod(secret.c_str(), 0600);
  }
  Result<Json> call(const std::string& name, const Json& args) {
    return testing::call_command(table, fakes.services, app, name, args.dump());
  }
};

// Runs `work`; a call that still waits after a few seconds (on a pipe) is let
// go by opening the pipe's other end, and counts as having hung.
struct Timed {
  bool hung = false;
  Result<Json> answer = fail("not run");
};
Timed run_timed(const std::function<Result<Json>()>& work, const fs::path& pipe) {
  ::signal(SIGPIPE, SIG_IGN);  // a write into a pipe let go that way
  Timed out;
  std::packaged_task<Result<Json>()> task(work);
  auto done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    out.hung = true;
    for (int tries = 0; done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++tries) {
      if (tries == 200) {
        ADD_FAILURE() << "still waiting with nothing to let it go";
        std::abort();
      }
      for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
        int fd = pipe.empty() ? -1 : ::open(pipe.c_str(), flags);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  runner.join();
  out.answer = done.get();
  return out;
}

enum class Plant { link_at_file, link_on_the_way, pipe, device_link, folder, dangling_link };
const char* name_of(Plant p) {
  switch (p) {
    case Plant::link_at_file: return "a link at the file";
    case Plant::link_on_the_way: return "a link at a folder on the way";
    case Plant::pipe: return "a pipe";
    case Plant::device_link: return "a link to /dev/zero";
    case Plant::folder: return "a folder";
    case Plant::dangling_link: return "a dangling link";
  }
  return "";
}

// How a file is used: replaced whole (a link or a pipe standing there is
// replaced, never written through), or opened where it stands (appended,
// emptied, read).
enum class Use { replaces, opens };

struct Case {
  const char* what;
  fs::path base;  // the folder taken as it is, relative to the temporary folder
  fs::path file;  // the file, relative to `base`
  Use use;
  // Runs the writer or reader; an error answers why. Readers answer the text read.
  std::function<Result<Json>(Machine&)> run;
};

// The error text of an answer, or what was answered instead.
std::string error_of(const Result<Json>& answer) { return answer ? "answered " + answer->dump() : answer.error(); }

// Success when `line` reached the file itself.
Result<Json> landed(const fs::path& file, std::string_view line) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("not in the file");
  if (read_all(file).find(line) == std::string::npos) return fail("not in the file");
  return Json(nullptr);
}

// The examination PDF counts as stored with one copy: a failed copy is named
// on the console ("… nieudany: " and its reason).
Result<Json> pdf_copies(Machine& m, const std::string& name) {
  auto answer = m.call("save_pdf_to_app_folder", {{"fileName", name}, {"fileData", bytes_of("%PDF")}});
  const std::string& err = m.fakes.console.err_text;
  size_t at = err.find("nieudany: ");
  if (!answer || at == std::string::npos) return answer;
  return fail(err.substr(at, err.find('\n', at) - at));
}

std::vector<Case> cases() {
  const std::string date = "2023_11_14";
  fs::path sys = fs::path("app_log") / ("logi_sys_dev_" + date + ".txt");
  fs::path user = fs::path("app_log") / ("kestrio_" + date + ".txt");
  fs::path local_user = fs::path("kestrio") / "app_log" / ("kestrio_" + date + ".txt");
  return {
      {"write_sys_log", "usb", sys, Use::opens,
       [=](Machine& m) {
         m.logs.write_sys_log("[INFO] linia");
         return landed(m.usb / sys, "[INFO] linia");
       }},
      {"write_user_log", "usb", user, Use::opens,
       [=](Machine& m) -> Result<Json> {
         if (auto written = m.logs.write_user_log("linia"); !written) return fail(written.error());
         if (auto on_drive = landed(m.usb / user, "linia"); on_drive) return on_drive;
         // Refused on the drive: the line is kept in the local copy instead.
         if (!landed(m.local / local_user, "linia")) return fail("lost");
         return fail("fell back");
       }},
      {"write_user_log (local copy)", "local", local_user, Use::opens,
       [=](Machine& m) -> Result<Json> {
         fs::create_directories(m.usb / user);  // the drive's log cannot be written
         if (auto written = m.logs.write_user_log("linia"); !written) return fail(written.error());
         return landed(m.local / local_user, "linia");
       }},
      {"get_program_log", "usb", user, Use::opens, [](Machine& m) { return m.call("get_program_log", Json::object()); }},
      {"read_log", "usb", sys, Use::opens, [](Machine& m) { return m.call("read_log", Json::object()); }},
      {"clear_log_file (system log)", "usb", sys, Use::opens,
       [](Machine& m) { return m.call("clear_log_file", Json::object()); }},
      {"clear_log_file (user log)", "usb", user, Use::opens,
       [](Machine& m) { return m.call("clear_log_file", Json::object()); }},
      {"save_backup_files", "usb", "backup/b.json", Use::replaces,
       [](Machine& m) { return m.call("save_backup_files", {{"filename", "b.json"}, {"content", "{\"k\":1}"}}); }},
      {"save_backup_files (copy)", "home/Downloads", "kestrio_backup/b.json", Use::replaces,
       [](Machine& m) { return m.call("save_backup_files", {{"filename", "b.json"}, {"content", "{\"k\":1}"}}); }},
      {"load_backup_file", "usb", "backup/b.json", Use::opens,
       [](Machine& m) { return m.call("load_backup_file", {{"filename", "b.json"}}); }},
      {"save_pdf_to_app_folder", "usb", "praca/p.pdf", Use::replaces,
       [](Machine& m) { return pdf_copies(m, "p.pdf"); }},
      {"save_pdf_to_app_folder (Downloads)", "home/Downloads", "A1/p.pdf", Use::replaces,
       [](Machine& m) { return pdf_copies(m, "A1/p.pdf"); }},
      {"copy_pdf_to_app_folder", "usb", "praca/c.pdf", Use::replaces,
       [](Machine& m) {
         write_text(m.downloads / "c.pdf", "%PDF");
         return m.call("copy_pdf_to_app_folder", {{"fileName", "c.pdf"}});
       }},
      {"copy_pdf_to_app_folder (source)", "home/Downloads", "A1/c.pdf", Use::opens,
       [](Machine& m) -> Result<Json> {
         auto copied = m.call("copy_pdf_to_app_folder", {{"fileName", "A1/c.pdf"}});
         if (!copied) return copied;
         return read_all(m.usb / "praca" / "A1" / "c.pdf");
       }},
      {"save_pdf_smart", "usb", "praca/s.pdf", Use::replaces,
       [](Machine& m) -> Result<Json> {
         auto report = m.call("save_pdf_smart", {{"fileName", "s.pdf"}, {"data", bytes_of("%PDF")}});
         if (report && report->get<std::string>().find("BŁĄD") != std::string::npos) return fail(report->get<std::string>());
         return report;
       }},
      {"save_binary_pdf", "usb", "praca/b.pdf", Use::replaces,
       [](Machine& m) { return m.call("save_binary_pdf", {{"filename", "b.pdf"}, {"data", bytes_of("%PDF")}}); }},
      {"save_exam_html", "usb", "html/e.html", Use::replaces,
       [](Machine& m) { return m.call("save_exam_html", {{"path", "html/e.html"}, {"html", "<p>x</p>"}}); }},
      {"load_exam_html", "usb", "html/e.html", Use::opens,
       [](Machine& m) { return m.call("load_exam_html", {{"path", "html/e.html"}}); }},
  };
}

// Plants `plant` at `file` below `base`; the pipe's path, if one was made.
fs::path plant_at(Machine& m, const fs::path& base, const fs::path& file, Plant plant) {
  fs::path target = base / file;
  fs::create_directories(target.parent_path());
  switch (plant) {
    case Plant::link_at_file: fs::create_symlink(m.secret, target); break;
    case Plant::link_on_the_way: {
      // The first folder below the base leads elsewhere, where the same file
      // stands with the secret in it.
      fs::path first = *file.begin(), rest = file.lexically_relative(first);
      fs::remove_all(base / first);
      write_text(m.elsewhere / rest, kSecret);
      ::chmod((m.elsewhere / rest).c_str(), 0600);
      fs::create_directory_symlink(m.elsewhere, base / first);
      break;
    }
    case Plant::pipe:
      EXPECT_EQ(::mkfifo(target.c_str(), 0666), 0);
      return target;
    case Plant::device_link: fs::create_symlink("/dev/zero", target); break;
    case Plant::folder: fs::create_directories(target); break;
    case Plant::dangling_link: fs::create_symlink(m.dangling, target); break;
  }
  return {};
}

// The reason each use gives for each plant; empty: the use succeeds.
std::string_view reason(Use use, Plant plant) {
  switch (plant) {
    case Plant::link_on_the_way: return kLink;
    case Plant::folder: return kFolder;
    case Plant::pipe: return use == Use::replaces ? "" : kNotRegular;
    case Plant::link_at_file:
    case Plant::device_link:
    case Plant::dangling_link: return use == Use::replaces ? "" : kLink;
  }
  return "";
}

TEST(PlantedFiles, NothingIsReachedThroughThemAndNothingWaits) {
  for (const auto& c : cases()) {
    for (Plant plant : {Plant::link_at_file, Plant::link_on_the_way, Plant::pipe, Plant::device_link, Plant::folder,
                        Plant::dangling_link}) {
      if (plant == Plant::link_on_the_way && c.file.parent_path().empty()) continue;
      SCOPED_TRACE(std::string(c.what) + " with " + name_of(plant));
      Machine m;
      fs::path base = m.tmp.path() / c.base;
      fs::path pipe = plant_at(m, base, c.file, plant);
      Timed timed = run_timed([&] { return c.run(m); }, pipe);

      EXPECT_FALSE(timed.hung) << "waited on the pipe";
      EXPECT_EQ(read_all(m.secret), kSecret) << "the root-only file changed";
      struct stat st{};
      EXPECT_EQ(::stat(m.secret.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(m.dangling))) << "made at the link's target";
      if (fs::exists(m.elsewhere)) {
        for (const auto& f : files_under(m.elsewhere)) EXPECT_EQ(read_all(m.elsewhere / f), kSecret) << f;
        EXPECT_EQ(files_under(m.elsewhere).size(), 1u) << "made something elsewhere";
      }
      const Result<Json>& answer = timed.answer;
      if (answer && answer->is_string()) {
        EXPECT_EQ(answer->get<std::string>().find(kSecret), std::string::npos) << "the secret was read";
      }
      std::string_view why = reason(c.use, plant);
      if (why.empty()) {
        EXPECT_TRUE(answer) << answer.error();
        // What stood there was replaced by a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(base / c.file)));
      } else if (answer) {
        ADD_FAILURE() << "answered " << answer->dump();
      } else {
        // The log writers say no reason: the system log reports nothing, the
        // user log keeps the line in the local copy instead.
        if (answer.error() != "fell back" && answer.error() != "not in the file") {
          EXPECT_TRUE(answer.error().ends_with(why)) << answer.error();
        }
      }
    }
  }
}

// The backup folder's listing and clearing, with the folder itself a link.
TEST(PlantedFiles, TheBackupFolderAsALinkIsNeitherListedNorCleared) {
  Machine m;
  write_text(m.elsewhere / "inny.json", kSecret);
  fs::create_directory_symlink(m.elsewhere, m.usb / "backup");
  EXPECT_EQ(error_of(m.call("list_backup_files", Json::object())), kLink);
  EXPECT_EQ(error_of(m.call("clear_backup_files", Json::object())), kLink);
  EXPECT_EQ(read_all(m.elsewhere / "inny.json"), kSecret);

  // A link inside the folder goes, what it names stays.
  fs::remove(m.usb / "backup");
  write_text(m.usb / "backup" / "a.json", "{}");
  fs::create_symlink(m.secret, m.usb / "backup" / "b.json");
  ASSERT_EQ(::mkfifo((m.usb / "backup" / "c.json").c_str(), 0666), 0);
  EXPECT_EQ(m.call("list_backup_files", Json::object()), Json({"c.json", "b.json", "a.json"}));
  EXPECT_EQ(m.call("clear_backup_files", Json::object()), Json(nullptr));
  EXPECT_EQ(read_all(m.secret), kSecret);
  EXPECT_FALSE(fs::exists(fs::symlink_status(m.usb / "backup" / "b.json")));
  EXPECT_TRUE(fs::is_fifo(m.usb / "backup" / "c.json"));
}

// What the program makes on the drive and in the user's folders is private.
TEST(PlantedFiles, NewFilesAndFoldersArePrivate) {
  Machine m;
  ::umask(0);
  ASSERT_TRUE(m.call("save_backup_files", {{"filename", "A/b.json"}, {"content", "{}"}}));
  ASSERT_TRUE(m.call("save_pdf_to_app_folder", {{"fileName", "p.pdf"}, {"fileData", bytes_of("%PDF")}}));
  m.logs.write_sys_log("[INFO] x");
  ASSERT_TRUE(m.logs.write_user_log("x"));
  fs::remove(m.usb / "app_log" / "kestrio_2023_11_14.txt");
  fs::create_directories(m.usb / "app_log" / "kestrio_2023_11_14.txt");
  ASSERT_TRUE(m.logs.write_user_log("y"));  // to the local copy
  ::umask(022);
  for (const auto& [path, mode] : std::vector<std::pair<fs::path, unsigned>>{
           {m.usb / "backup", 0700},
           {m.usb / "backup" / "A", 0700},
           {m.usb / "backup" / "A" / "b.json", 0600},
           {m.downloads / "kestrio_backup", 0700},
           {m.downloads / "kestrio_backup" / "A" / "b.json", 0600},
           {m.usb / "praca", 0700},
           {m.usb / "praca" / "p.pdf", 0600},
           {m.downloads / "p.pdf", 0600},
           {m.usb / "app_log", 0700},
           {m.usb / "app_log" / "logi_sys_dev_2023_11_14.txt", 0600},
           {m.local / "kestrio", 0700},
           {m.local / "kestrio" / "app_log" / "kestrio_2023_11_14.txt", 0600}}) {
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
}

// The full-path saves write wherever their path points, but never through a
// link at the temporary file they write first.
TEST(PlantedFiles, AFullPathSaveDoesNotWriteThroughALinkAtItsTemporaryFile) {
  Machine m;
  fs::path target = m.usb / "wynik.pdf", temporary = m.usb / "wynik.pdf.tmp";
  fs::create_symlink(m.secret, temporary);
  EXPECT_EQ(error_of(m.call("save_pdf_and_close_path", {{"path", target.string()}, {"data", bytes_of("%PDF")}})),
            "create " + temporary.string() + " error: " + std::string(kLink));
  EXPECT_EQ(read_all(m.secret), kSecret);
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace kestrio::storage
