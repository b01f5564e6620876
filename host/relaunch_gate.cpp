/*
 * Decides whether the elevated relaunch may be asked for. decide_relaunch accepts an
 * administrator-group member at once. Otherwise it walks the resolved real path from the
 * executable up to the root, using the database and process groups together, and returns the first
 * entry changeable_entry finds changeable. relaunch_gate_log_line turns that refusal into a
 * system-log line.
 */
#include "host/relaunch_gate.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace kestrio::host {

namespace {

// The groups polkit's rules name as administrators (Debian's `sudo`, and
// `wheel` and `admin` of other systems), where they exist.
constexpr std::array<std::string_view, 3> kAdministratorGroups = {"sudo", "wheel", "admin"};

bool has(const std::vector<std::uint32_t>& groups, std::uint32_t gid) {
  return std::ranges::find(groups, gid) != groups.end();
}

// Why the session user could change the entry at `path`, or nothing.
std::optional<std::string> changeable_entry(const std::filesystem::path& path, bool executable, std::uint32_t uid,
                                            const std::vector<std::uint32_t>& groups, const GateSystem& system) {
  // node does not follow links, so a link found on the already resolved path is itself a reason to
  // refuse.
  auto node = system.node(path);
  if (!node) return "nie udało się sprawdzić: " + node.error();
  if (S_ISLNK(node->mode)) return std::string("dowiązanie na ścieżce");
  if (executable && !S_ISREG(node->mode)) return std::string("nie jest zwykłym plikiem");
  if (!executable && !S_ISDIR(node->mode)) return std::string("nie jest folderem");
  if (node->uid == uid) return std::string("należy do użytkownika");
  auto fs = system.file_system(path);
  if (!fs) return "nie udało się sprawdzić systemu plików: " + fs.error();
  if (!fs->keeps_owners) return "system plików " + fs->type + " nie przechowuje właścicieli ani uprawnień";
  if (fs->nosuid) return "system plików " + fs->type + " zamontowany z nosuid, bez zaufania do właścicieli plików";
  // In a folder of root's with the sticky bit nobody may rename or remove
  // what is not theirs, whoever may add entries.
  if (!executable && (node->mode & S_ISVTX) && node->uid == 0) return std::nullopt;
  if ((node->mode & S_IWGRP) && has(groups, node->gid)) return std::string("zapisywalny dla grupy użytkownika");
  if (node->mode & S_IWOTH) return std::string("zapisywalny dla wszystkich");
  // Last comes the kernel's own answer, which also sees access lists that the mode bits do not
  // show.
  if (system.user_may_write(path)) return std::string("użytkownik ma prawo zapisu");
  return std::nullopt;
}

}  // namespace

RelaunchGate decide_relaunch(const std::filesystem::path& exe, std::uint32_t uid, const GateSystem& system) {
  using Verdict = RelaunchGate::Verdict;
  auto real = system.real_path(exe);

  const auto database = system.database_groups(uid);
  for (auto name : kAdministratorGroups) {
    auto gid = system.group_named(name);
    // This verdict needs no resolved path: it falls back to exe when real_path fails.
    if (gid && has(database, *gid)) return {Verdict::administrator, real ? *real : exe, {}};
  }

  if (!real) return {Verdict::changeable, exe, "nie udało się ustalić ścieżki: " + real.error()};
  if (!real->is_absolute()) return {Verdict::changeable, *real, "ścieżka nie jest pełna"};
  // Adds the process's groups that the database does not list, without duplicates.
  auto groups = database;
  for (auto gid : system.process_groups()) {
    if (!has(groups, gid)) groups.push_back(gid);
  }
  for (auto path = *real;; path = path.parent_path()) {
    // Only the executable itself must be a regular file; each entry above it must be a folder.
    if (auto why = changeable_entry(path, path == *real, uid, groups, system)) {
      return {Verdict::changeable, path, std::move(*why)};
    }
    // parent_path of "/" is "/" again, so the loop stops right after checking the root.
    if (path == path.root_path()) break;
  }
  return {Verdict::unchangeable, *real, {}};
}

std::string relaunch_gate_log_line(const RelaunchGate& gate) {
  return "[SECURITY] Program na nośniku może zostać zmieniony przez użytkownika, więc nie jest uruchamiany "
         "z uprawnieniami administratora: " +
         gate.path.string() + " (" + gate.reason + ")";
}

}  // namespace kestrio::host
