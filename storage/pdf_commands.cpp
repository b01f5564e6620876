/*
 * Stores a PDF rendered by the page in several ways: a two-copy save to Downloads and the work
 * folder beside the executable, a copy from Downloads into the work folder, saves to a full target
 * path, and a two-target save whose folders come from the app. Folder-relative saves check the
 * name with name_inside_folder, then make folders and write below a fixed folder with an explicit
 * Owner: the session user's for Downloads, kDrive for the drive. Full-path saves choose an
 * identity with owner_for and hold it in a ScopedFileOwner for all of their file steps. The atomic
 * and save-and-close variants write a temporary file, rename it onto the target and then refuse an
 * empty result.
 */
#include "storage/pdf_commands.h"

#include <cerrno>
#include <vector>

#include "host/process_commands.h"
#include "platform/text.h"
#include "storage/file_io.h"
#include "storage/folders.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

namespace {

// Placement of a name that several folders share: validated once, joined later.
fs::path under(const fs::path& folder, const fs::path& inside) { return inside.empty() ? folder : folder / inside; }

std::string str(const fs::path& p) { return p.string(); }

// The drive's files are written with the process's own identity.
const Owner kDrive = std::nullopt;

// Views the string's own storage as bytes without copying, so the span is usable only while `text`
// lives; in copy_pdf_to_app_folder `*content` outlives the replace_below call.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A full target path that names a folder (it ends in a separator, or a folder
// stands there): refused before anything is written, as the system would
// refuse creating a file there.
bool names_a_folder(const fs::path& target) {
  // A path ending in a separator has an empty filename ("/out/" gives ""), so it counts as a
  // folder, as do "." and "..".
  auto name = target.filename();
  if (name.empty() || name == "." || name == "..") return true;
  std::error_code ec;
  // symlink_status does not follow a final link, so only a real folder standing there counts; on a
  // lookup error the type is not a directory and the path is allowed.
  return fs::symlink_status(target, ec).type() == fs::file_type::directory;
}

// For example "create " + "/x/" + " error: " + the system text for EISDIR, the same text a refused
// file creation would give.
std::string folder_refusal(std::string_view prefix, const fs::path& target) {
  return std::string(prefix) + str(target) + " error: " + os_error_text(EISDIR);
}

// The identity to write a full target path with: the session user's where the
// path lies in their home (files made there are theirs), the process's elsewhere.
Owner owner_for(const host::Services& s, const fs::path& target) {
  // The process identity (nullopt) is chosen when there is no user owner, no HOME, or an empty
  // HOME.
  auto owner = s.env.user_file_owner();
  auto home = s.env.get("HOME");
  if (!owner || !home || home->empty()) return std::nullopt;
  fs::path absolute = target;
  if (!absolute.is_absolute()) {
    auto cwd = s.env.current_dir();
    if (!cwd) return owner;  // nowhere known: rather as the user than as root
    absolute = *cwd / target;
  }
  // Both sides are normalised lexically, without resolving links: "/home/u/../x" becomes
  // "/home/x", relative to "/home/u" that is "../x", so the process identity is used; the home
  // itself gives ".", which counts as inside.
  fs::path inside = absolute.lexically_normal().lexically_relative(fs::path(*home).lexically_normal());
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  return owner;
}

// Declared here so the public commands below can call these helpers, which are defined further
// down.
Status save_atomic_files(const host::Services& s, const fs::path& target, const fs::path& dir, unsigned mode,
                         Bytes data);
Status save_and_close_files(const fs::path& target, unsigned mode, Bytes data);

// New folders of a full target path: 0700 when they are made for the session user.
unsigned folder_mode(const Owner& owner) { return owner ? 0700 : 0777; }

// "<name>.pdf.tmp" beside the target, the target's extension replaced.
fs::path temporary_beside(const fs::path& target) {
  // Trailing empty or "." components are dropped first, so "out/x.pdf/." is treated as
  // "out/x.pdf".
  fs::path base = target;
  while (base.has_relative_path() && (base.filename().empty() || base.filename() == "."))
    base = base.parent_path();
  std::string name = base.filename().string();
  // For "/" or "x/.." there is no usable name and the target is returned; save_and_close_files has
  // already refused such targets through names_a_folder.
  if (name.empty() || name == "..") return target;
  size_t dot = name.rfind('.');
  // "/d/report.final.pdf" gives stem "report.final" and "/d/report.final.pdf.tmp"; a dot-file such
  // as ".cfg" keeps its whole name as stem, giving ".cfg.pdf.tmp".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return base.parent_path() / (stem + ".pdf.tmp");
}

}  // namespace

Status save_pdf_to_app_folder(const host::Services& s, std::string_view file_name, Bytes file_data) {
  auto inside = name_inside_folder(file_name);
  if (!inside) return fail(inside.error());
  auto home = home_folder(s.env, HomeOrder::userprofile_first, "Nie można znaleźć katalogu domowego (HOME/USERPROFILE)");
  if (!home) return fail(home.error());

  // The Downloads copy is the session user's file.
  auto owner = s.env.user_file_owner();
  fs::path downloads = downloads_folder(s.env, *home);
  // A failure to make folders is only reported; the write is still tried and reports its own error
  // if the folder is missing.
  if (auto made = make_folders_below(owner, downloads, inside->parent_path()); !made)
    s.console.err("[save_pdf_to_app_folder] mkdir Downloads parent error: " + made.error() + "\n");
  // For a name such as "A1/p.pdf" the copy lands at Downloads/A1/p.pdf.
  auto in_downloads = write_all_bytes_in(owner, downloads, *inside, file_data, s.console);
  if (!in_downloads)
    s.console.err("[save_pdf_to_app_folder] zapis do Pobrane nieudany: " + in_downloads.error() + "\n");

  // The work folder's copy; a drive that is gone (its folder not found) is a
  // failed copy like any other, so the Downloads copy still counts.
  Status in_work = [&]() -> Status {
    auto exe_dir = exe_folder(s.exe, "current_exe error: ", "Brak parent() dla current_exe");
    // A missing executable folder makes only this copy fail, because the error is returned from
    // the lambda, not the command.
    if (!exe_dir) return fail(exe_dir.error());
    if (auto made = make_folders_below(kDrive, *exe_dir, kWorkFolder); !made)
      s.console.err("[save_pdf_to_app_folder] mkdir " + str(work_folder(*exe_dir)) + " error: " + made.error() + "\n");
    // The same relative name is placed below kWorkFolder, so "A1/p.pdf" lands in the work folder's
    // A1 subfolder.
    return write_all_bytes_in(kDrive, *exe_dir, under(kWorkFolder, *inside), file_data, s.console);
  }();
  if (!in_work) s.console.err("[save_pdf_to_app_folder] zapis do 'praca' nieudany: " + in_work.error() + "\n");

  // Each copy is replaced only when whole, so a copy that failed still holds
  // the earlier PDF; one stored copy is enough for the examination to end.
  if (!in_downloads && !in_work) {
    // Both reasons are kept in one log line so that a single entry explains the failed command.
    s.logs.write_sys_log("[ERROR] Nie zapisano PDF ani w Pobrane (" + in_downloads.error() +
                         "), ani w folderze 'praca' obok EXE (" + in_work.error() + ")");
    return fail("Nie udało się zapisać PDF ani w Pobrane, ani w folderze 'praca' obok EXE.");
  }
  if (!in_downloads)
    s.logs.write_sys_log("[WARN] PDF zapisany tylko w folderze 'praca' obok EXE; kopia w Pobrane nieudana: " +
                         in_downloads.error());
  if (!in_work)
    s.logs.write_sys_log("[WARN] PDF zapisany tylko w Pobrane; kopia w folderze 'praca' obok EXE nieudana: " +
                         in_work.error());
  return {};
}

Status copy_pdf_to_app_folder(const host::Services& s, std::string_view file_name) {
  auto inside = name_inside_folder(file_name);
  if (!inside) return fail(inside.error());
  auto home = home_folder(s.env, HomeOrder::userprofile_first, "Brak HOME/USERPROFILE");
  if (!home) return fail(home.error());
  fs::path downloads = downloads_folder(s.env, *home);
  // No prefix is given for the executable-folder error, so its message is the bare system text.
  auto exe_dir = exe_folder(s.exe, "", "Brak katalogu exe");
  if (!exe_dir) return fail(exe_dir.error());
  // As in save_pdf_to_app_folder, a folder failure is only logged; replace_below reports the real
  // failure.
  if (auto made = make_folders_below(kDrive, *exe_dir, kWorkFolder); !made)
    s.console.err("[copy_pdf_to_app_folder] mkdir " + str(work_folder(*exe_dir)) + " error: " + made.error() + "\n");
  // Read as the session user, so that a link in their Downloads cannot make
  // the program copy a file that only root may read.
  auto content = read_below(s.env.user_file_owner(), downloads, *inside);
  if (!content) return fail(content.error());
  // The copy is written with the process identity under the same relative name, so
  // Downloads/A1/c.pdf becomes A1/c.pdf inside the work folder.
  auto written = replace_below(kDrive, *exe_dir, under(kWorkFolder, *inside), as_bytes(*content), false);
  if (!written) return fail(written.error().error);
  return {};
}

Status save_pdf_at_path(const host::Services& s, std::string_view path, Bytes data) {
  fs::path target(path);
  auto owner = owner_for(s, target);
  // The identity is held until the function returns, so both the folder creation and the replace
  // run under it.
  platform::ScopedFileOwner as(owner);
  if (!as.status()) return fail("write " + str(target) + ": " + as.status().error());
  auto parent = parent_folder(target);
  // The folder result is discarded; if the folder is still missing, replace_file fails and that
  // error is returned.
  if (parent) (void)create_dir_all(*parent, folder_mode(owner));
  // A bare file name has no parent folder, so an empty folder path is passed together with the
  // name.
  if (auto written = replace_file(parent ? *parent : fs::path(), target.filename(), data); !written)
    return fail("write " + str(target) + ": " + written.error().error);
  return {};
}

Status save_pdf_backup_downloads(const host::Services& s, std::string_view file_name, Bytes data) {
  auto inside = name_inside_folder(file_name);
  if (!inside) return fail(inside.error());
  auto home = home_folder(s.env, HomeOrder::userprofile_first, "Brak HOME/USERPROFILE");
  if (!home) return fail(home.error());
  fs::path downloads = downloads_folder(s.env, *home);
  fs::path target = under(downloads, *inside);
  // Unlike the verbose variant, no folders are made first, so a name with a missing subfolder
  // fails here.
  auto written = replace_below(s.env.user_file_owner(), downloads, *inside, data);
  if (!written) return fail("write " + str(target) + ": " + written.error().error);
  return {};
}

Result<std::string> save_pdf_at_path_verbose(const host::Services& s, std::string_view path, Bytes data) {
  constexpr std::string_view tag = "[save_pdf_at_path_verbose] ";
  fs::path target(path);
  s.logs.write_sys_log(std::string(tag) + "START -> " + str(target));
  auto failed = [&](std::string message) -> Result<std::string> {
    s.logs.write_sys_log(std::string(tag) + message);
    return fail(std::move(message));
  };
  // The failure is only recorded inside the block, so the ScopedFileOwner is released before any
  // line is written to the system log.
  std::optional<std::string> failure;
  {
    auto owner = owner_for(s, target);
    platform::ScopedFileOwner as(owner);
    auto parent = parent_folder(target);
    if (!as.status()) {
      failure = "create " + str(target) + " error: " + as.status().error();
    } else if (auto made = parent ? create_dir_all(*parent, folder_mode(owner)) : Status{}; !made) {
      failure = "mkdir " + str(*parent) + " error: " + made.error();
    } else if (auto written = replace_file(parent ? *parent : fs::path(), target.filename(), data); !written) {
      // Failures at the write or rename step are reported as "write"; any earlier step, such as
      // opening, is reported as "create".
      bool created = written.error().step == WriteFailure::Step::write || written.error().step == WriteFailure::Step::rename;
      failure = (created ? "write " : "create ") + str(target) + " error: " + written.error().error;
    }
  }
  if (failure) return failed(std::move(*failure));
  std::string message = "OK: zapisano " + str(target);
  s.logs.write_sys_log(std::string(tag) + message);
  return message;
}

Result<std::string> save_pdf_backup_downloads_verbose(const host::Services& s, std::string_view file_name,
                                                      Bytes data) {
  auto inside = name_inside_folder(file_name);
  if (!inside) return fail(inside.error());
  // This command alone looks at HOME before USERPROFILE.
  auto home = home_folder(s.env, HomeOrder::home_first, "Brak HOME/USERPROFILE – nie mogę wyznaczyć ~/Downloads");
  if (!home) return fail(home.error());
  fs::path downloads = downloads_folder(s.env, *home);
  fs::path target = under(downloads, *inside);
  auto failed = [&](std::string message) -> Result<std::string> {
    s.console.err("[save_pdf_backup_downloads_verbose] " + message + "\n");
    return fail(std::move(message));
  };
  auto owner = s.env.user_file_owner();
  // Here a folder failure ends the command, unlike save_pdf_to_app_folder, which goes on to the
  // write.
  if (auto made = make_folders_below(owner, downloads, inside->parent_path()); !made)
    return failed("mkdir " + str(under(downloads, inside->parent_path())) + " error: " + made.error());
  if (auto written = replace_below(owner, downloads, *inside, data); !written)
    return failed("write " + str(target) + " error: " + written.error().error);
  std::string message = "OK: kopia w Downloads => " + str(target);
  s.logs.write_sys_log(message);
  return message;
}

Result<std::string> save_pdf_atomic(const host::Services& s, std::string_view path, Bytes data) {
  std::string cleaned(trim(path));
  if (cleaned.starts_with("file://")) {
    std::string rest = cleaned.substr(7), decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
      // compare clamps its length at the end of the string, so a short tail such as "%2" just
      // fails to match.
      if (rest.compare(i, 3, "%20") == 0) {
        decoded.push_back(' ');
        i += 2;
      } else {
        decoded.push_back(rest[i]);
      }
    }
    cleaned = std::move(decoded);
  }
  fs::path target(cleaned);
  auto parent = parent_folder(target);
  if (!parent) return fail("Nie udało się wyznaczyć katalogu docelowego");
  Status saved;
  {
    auto owner = owner_for(s, target);
    platform::ScopedFileOwner as(owner);
    // All file steps, including folder creation, run under the chosen identity; if it could not be
    // taken, nothing is touched.
    saved = as.status() ? save_atomic_files(s, target, *parent, folder_mode(owner), data)
                        : fail("create " + str(target) + " error: " + as.status().error());
  }
  if (!saved) return fail(saved.error());
  std::string message = "OK: zapisano " + str(target);
  s.logs.write_sys_log(message);
  return message;
}

namespace {

// The file steps of save_pdf_atomic, with the identity already chosen.
Status save_atomic_files(const host::Services& s, const fs::path& target, const fs::path& dir, unsigned mode,
                         Bytes data) {
  // Checked before any folder is made, so a refused target leaves nothing behind.
  if (names_a_folder(target)) return fail(folder_refusal("create ", target));
  if (auto made = create_dir_all(dir, mode); !made) return fail("mkdir " + str(dir) + " error: " + made.error());

  std::int64_t millis = s.clock.now_unix_millis();
  if (millis < 0) return fail("czas systemowy error: second time provided was later than self");
  // The temporary file sits in the target's own folder, so the rename stays within one file
  // system; for example millis 1700000000000 gives ".1700000000000.tmp".
  fs::path temporary = dir / ("." + std::to_string(millis) + ".tmp");
  {
    auto file = WriteFile::create(temporary);
    if (!file) return fail("create " + str(temporary) + " error: " + file.error());
    if (auto written = file->write_all(data); !written)
      return fail("write " + str(temporary) + " error: " + written.error());
    // Here a failed flush stops the save before the rename, whereas save_and_close_files ignores a
    // sync failure.
    if (auto synced = file->sync(); !synced) return fail("sync " + str(temporary) + " error: " + synced.error());
  }
  if (auto moved = rename_file(temporary, target); !moved)
    return fail("rename " + str(temporary) + " -> " + str(target) + " error: " + moved.error());
  auto size = storage::file_size(target);
  if (!size) return fail("metadata " + str(target) + " error: " + size.error());
  // Empty data is still renamed onto the target, so the command fails with an empty file left at
  // the target.
  if (*size == 0) return fail("Plik ma 0 B: " + str(target));
  return {};
}

}  // namespace

Status save_pdf_and_close_path(const host::Services& s, framework::App& app, std::string_view path, Bytes data) {
  fs::path target(path);
  Status saved;
  {
    auto owner = owner_for(s, target);
    platform::ScopedFileOwner as(owner);
    saved = as.status() ? save_and_close_files(target, folder_mode(owner), data)
                        : fail("create " + str(target) + " error: " + as.status().error());
  }
  // The window is asked to close only after the file has been stored and checked.
  if (!saved) return saved;
  // Without a main window nothing is closed, and the result of the close request is ignored.
  if (auto* window = host::get_main_window(app)) (void)window->request_close();
  return {};
}

namespace {

// The file steps of save_pdf_and_close_path, with the identity already chosen.
Status save_and_close_files(const fs::path& target, unsigned mode, Bytes data) {
  if (names_a_folder(target)) return fail(folder_refusal("create ", target));
  if (auto parent = parent_folder(target)) {
    if (auto made = create_dir_all(*parent, mode); !made)
      return fail("mkdir " + str(*parent) + " error: " + made.error());
  }
  // The temporary name can be predicted, which is why the create step must refuse a link planted
  // at it.
  fs::path temporary = temporary_beside(target);
  {
    auto file = WriteFile::create(temporary);
    if (!file) return fail("create " + str(temporary) + " error: " + file.error());
    if (auto written = file->write_all(data); !written)
      return fail("write " + str(temporary) + " error: " + written.error());
    (void)file->sync();
  }
  if (auto moved = rename_file(temporary, target); !moved)
    return fail("rename " + str(temporary) + " -> " + str(target) + " error: " + moved.error());
  auto size = storage::file_size(target);
  if (!size) return fail("metadata " + str(target) + " error: " + size.error());
  if (*size == 0) return fail("Plik ma 0 bajtów: " + str(target));
  return {};
}

}  // namespace

Result<std::string> save_pdf_smart(const host::Services& s, framework::App& app, std::string_view file_name,
                                   Bytes data) {
  // Both targets use the cleaned name, so they differ only in their folder.
  std::string safe = safe_file_name(file_name);
  std::vector<std::string> notes;

  std::optional<fs::path> drive, main_target, copy_target;
  if (auto exe_dir = app.executable_dir()) {
    drive = *exe_dir;
    main_target = work_folder(*exe_dir) / safe;
  } else {
    notes.push_back("Uwaga: nie uzyskano katalogu .exe: " + exe_dir.error());
  }
  if (auto downloads = app.download_dir()) {
    // An empty download folder means no copy is tried and no note is added.
    if (!downloads->empty()) copy_target = *downloads / safe;
  } else {
    notes.push_back("Uwaga: nie uzyskano katalogu Pobrane: " + downloads.error());
  }

  bool main_ok = false, copy_ok = false;
  if (main_target) {
    auto written = write_all_bytes_in(kDrive, *drive, fs::path(kWorkFolder) / safe, data, s.console);
    main_ok = written.has_value();
    if (!main_ok) notes.push_back("BŁĄD zapisu głównego (praca): " + str(*main_target) + " -> " + written.error());
  }
  if (copy_target) {
    // The download folder is the session user's.
    auto written = write_all_bytes_in(s.env.user_file_owner(), copy_target->parent_path(), safe, data, s.console);
    copy_ok = written.has_value();
    if (!copy_ok) notes.push_back("BŁĄD zapisu kopii (Pobrane): " + str(*copy_target) + " -> " + written.error());
  }

  std::vector<std::string> lines;
  if (!main_ok && !copy_ok) lines.push_back("NIE UDAŁO SIĘ ZAPISAĆ PDF (żaden wariant)");
  if (main_ok) lines.push_back("Główny zapis: " + str(*main_target));
  if (copy_ok) lines.push_back("Kopia: " + str(*copy_target));
  // Example: main save succeeded, copy failed, giving "Główny zapis: <path>", then "--- Uwagi
  // ---", then the copy's error note, one per line.
  if ((main_ok || copy_ok) && !notes.empty()) lines.push_back("--- Uwagi ---");
  lines.insert(lines.end(), notes.begin(), notes.end());
  std::string report;
  for (size_t i = 0; i < lines.size(); ++i) report += (i ? "\n" : "") + lines[i];
  // With neither target stored, even when neither folder was known, the whole report, headed by
  // the failure line, becomes the error.
  if (!main_ok && !copy_ok) return fail(std::move(report));
  return report;
}

}  // namespace kestrio::storage
