/*
 * Checks the relaunch decision against an in-memory computer, the log line, and the real view of
 * the machine the test runs on. Each case gets a fresh FakeGate in which root owns
 * /opt/exam/kestrio on ext4. The case changes one thing, calls decide_relaunch for uid 1000 and
 * compares the verdict, the path, the reason and allowed(). The last test asks the real SystemGate
 * about /, /proc/self/exe, /proc and the group databases, so it depends on the host it runs on.
 */
#include "host/relaunch_gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace kestrio::host {
namespace {

// kUser is the uid every case passes to decide_relaunch. kSudo and kWheel are the ids that named
// maps to administrator group names. kStaff is an ordinary group used by the group-write cases.
constexpr std::uint32_t kUser = 1000;
constexpr std::uint32_t kUserGroup = 1000;
constexpr std::uint32_t kOther = 1001;
constexpr std::uint32_t kSudo = 27;
constexpr std::uint32_t kWheel = 10;
constexpr std::uint32_t kStaff = 50;

// A computer of a few entries: the program installed by root under /opt/exam.
class FakeGate final : public GateSystem {
 public:
  // Each entry's owner, group and full st_mode, file type bits included; a path missing from the
  // map does not exist.
  std::map<std::string, GateNode> nodes = {
      {"/", {0, 0, S_IFDIR | 0755}},
      {"/opt", {0, 0, S_IFDIR | 0755}},
      {"/opt/exam", {0, 0, S_IFDIR | 0755}},
      {"/opt/exam/kestrio", {0, 0, S_IFREG | 0755}},
  };
  std::map<std::string, std::string> links;        // a path and the real path it leads to
  std::map<std::string, GateFileSystem> volumes;   // by entry; ext4 where none is named
  std::set<std::string> writable;                  // what access(2) lets the user write
  // The group list the name service gives per uid; kUser starts in kUserGroup only.
  std::map<std::uint32_t, std::vector<std::uint32_t>> database = {{kUser, {kUserGroup}}};
  // This process's own groups, kept apart from database so a case can put a group in one list but
  // not the other.
  std::vector<std::uint32_t> own = {kUserGroup};
  // The group names that resolve; wheel is absent unless a case adds it.
  std::map<std::string, std::uint32_t> named = {{"sudo", kSudo}, {"staff", kStaff}};

  Result<std::filesystem::path> real_path(const std::filesystem::path& path) const override {
    // A link is looked up first and its target is returned without checking nodes. Any other path
    // must exist and is its own real path.
    if (auto link = links.find(path.string()); link != links.end()) return std::filesystem::path(link->second);
    if (!nodes.contains(path.string())) return fail("No such file or directory");
    return path;
  }
  Result<GateNode> node(const std::filesystem::path& path) const override {
    auto found = nodes.find(path.string());
    if (found == nodes.end()) return fail("No such file or directory");
    return found->second;
  }
  Result<GateFileSystem> file_system(const std::filesystem::path& path) const override {
    auto found = volumes.find(path.string());
    // An entry without a volume of its own is on ext4, keeps owners and is not nosuid.
    return found == volumes.end() ? GateFileSystem{"ext4", true, false} : found->second;
  }
  bool user_may_write(const std::filesystem::path& path) const override { return writable.contains(path.string()); }
  std::vector<std::uint32_t> database_groups(std::uint32_t uid) const override {
    auto found = database.find(uid);
    return found == database.end() ? std::vector<std::uint32_t>{} : found->second;
  }
  std::vector<std::uint32_t> process_groups() const override { return own; }
  std::optional<std::uint32_t> group_named(std::string_view name) const override {
    auto found = named.find(std::string(name));
    if (found == named.end()) return std::nullopt;
    return found->second;
  }
};

using Verdict = RelaunchGate::Verdict;

// One scenario: prepare edits a fresh FakeGate before decide_relaunch runs.
struct Case {
  const char* name;
  void (*prepare)(FakeGate&);
  Verdict verdict;
  const char* path;    // given to pkexec, or the entry found changeable
  const char* reason;  // for a changeable copy
};

// Its type text is "fuseblk", and the expected reason of the exFAT case quotes that name.
const GateFileSystem kExfat{"fuseblk", false, false};

const Case kCases[] = {
    {"installed by root", [](FakeGate&) {}, Verdict::unchangeable, "/opt/exam/kestrio", ""},
    {"the executable the user's", [](FakeGate& g) { g.nodes["/opt/exam/kestrio"].uid = kUser; },
     Verdict::changeable, "/opt/exam/kestrio", "należy do użytkownika"},
    {"a folder above the user's", [](FakeGate& g) { g.nodes["/opt"].uid = kUser; }, Verdict::changeable, "/opt",
     "należy do użytkownika"},
    {"owned by another user, not writable", [](FakeGate& g) { g.nodes["/opt/exam"].uid = kOther; },
     Verdict::unchangeable, "/opt/exam/kestrio", ""},
    {"group write, the user in the group by the database",
     [](FakeGate& g) {
       // Mode 0775 with group staff; the user is in staff through the database only.
       g.nodes["/opt/exam"] = {0, kStaff, S_IFDIR | 0775};
       g.database[kUser].push_back(kStaff);
     },
     Verdict::changeable, "/opt/exam", "zapisywalny dla grupy użytkownika"},
    {"group write, the user in the group by this process only",
     [](FakeGate& g) {
       // This time staff is only among the process's own groups, and the case still expects
       // changeable.
       g.nodes["/opt/exam/kestrio"] = {0, kStaff, S_IFREG | 0775};
       g.own.push_back(kStaff);
     },
     Verdict::changeable, "/opt/exam/kestrio", "zapisywalny dla grupy użytkownika"},
    {"group write, the user not in the group",
     [](FakeGate& g) { g.nodes["/opt/exam"] = {0, kStaff, S_IFDIR | 0775}; }, Verdict::unchangeable,
     "/opt/exam/kestrio", ""},
    {"write for others on the executable", [](FakeGate& g) { g.nodes["/opt/exam/kestrio"].mode = S_IFREG | 0757; },
     Verdict::changeable, "/opt/exam/kestrio", "zapisywalny dla wszystkich"},
    {"a sticky folder of root's, writable by all (/tmp)",
     [](FakeGate& g) {
       // Root owns /opt, it is sticky and writable by all, and access says the user may write it,
       // yet the case expects unchangeable.
       g.nodes["/opt"].mode = S_IFDIR | 01777;
       g.writable.insert("/opt");
     },
     Verdict::unchangeable, "/opt/exam/kestrio", ""},
    {"a sticky folder writable by all, not root's",
     [](FakeGate& g) { g.nodes["/opt"] = {kOther, 0, S_IFDIR | 01777}; }, Verdict::changeable, "/opt",
     "zapisywalny dla wszystkich"},
    {"a sticky executable writable by all", [](FakeGate& g) { g.nodes["/opt/exam/kestrio"].mode = S_IFREG | 01777; },
     Verdict::changeable, "/opt/exam/kestrio", "zapisywalny dla wszystkich"},
    {"an access list lets the user write", [](FakeGate& g) { g.writable.insert("/opt/exam"); }, Verdict::changeable,
     "/opt/exam", "użytkownik ma prawo zapisu"},
    {"root's modes on a file system without owners (exFAT through FUSE)",
     [](FakeGate& g) {
       // Both the folder and the executable sit on the volume, and the expected path is the
       // executable.
       g.volumes["/opt/exam"] = kExfat;
       g.volumes["/opt/exam/kestrio"] = kExfat;
     },
     Verdict::changeable, "/opt/exam/kestrio", "system plików fuseblk nie przechowuje właścicieli ani uprawnień"},
    {"root's files on a stick mounted nosuid",
     [](FakeGate& g) { g.volumes["/opt/exam/kestrio"] = {"ext4", true, true}; }, Verdict::changeable,
     "/opt/exam/kestrio", "system plików ext4 zamontowany z nosuid, bez zaufania do właścicieli plików"},
    {"a link of the user's to root's copy: the real path decides and is run",
     [](FakeGate& g) {
       // The start path is the user's link. real_path maps it to root's copy, and that real path
       // is the one expected.
       g.nodes["/home/u/kestrio"] = {kUser, kUserGroup, S_IFLNK | 0777};
       g.links["/home/u/kestrio"] = "/opt/exam/kestrio";
     },
     Verdict::unchangeable, "/opt/exam/kestrio", ""},
    {"a link from root's folder into the user's",
     [](FakeGate& g) {
       g.nodes["/home/u"] = {kUser, kUserGroup, S_IFDIR | 0700};
       g.nodes["/home/u/kestrio"] = {kUser, kUserGroup, S_IFREG | 0755};
       // Here the link goes the other way, so the real path is the user's own file.
       g.links["/opt/exam/kestrio"] = "/home/u/kestrio";
     },
     Verdict::changeable, "/home/u/kestrio", "należy do użytkownika"},
    {"a link appears in the real path while it is checked",
     [](FakeGate& g) { g.nodes["/opt/exam"].mode = S_IFLNK | 0777; }, Verdict::changeable, "/opt/exam",
     "dowiązanie na ścieżce"},
    {"the executable gone", [](FakeGate& g) { g.nodes.erase("/opt/exam/kestrio"); }, Verdict::changeable,
     "/opt/exam/kestrio", "nie udało się ustalić ścieżki: No such file or directory"},
    {"a folder in place of the executable", [](FakeGate& g) { g.nodes["/opt/exam/kestrio"].mode = S_IFDIR | 0755; },
     Verdict::changeable, "/opt/exam/kestrio", "nie jest zwykłym plikiem"},
    {"an administrator (sudo) on the user's own stick",
     [](FakeGate& g) {
       // A user-owned executable on a volume without owners, with the user in sudo through the
       // database, expects the administrator verdict and an empty reason.
       g.nodes["/opt/exam/kestrio"].uid = kUser;
       g.volumes["/opt/exam/kestrio"] = kExfat;
       g.database[kUser].push_back(kSudo);
     },
     Verdict::administrator, "/opt/exam/kestrio", ""},
    {"an administrator by wheel where it exists",
     [](FakeGate& g) {
       g.nodes["/opt/exam/kestrio"].uid = kUser;
       g.named["wheel"] = kWheel;
       g.database[kUser].push_back(kWheel);
     },
     Verdict::administrator, "/opt/exam/kestrio", ""},
    {"sudo in this process's groups only is no administrator",
     [](FakeGate& g) {
       g.nodes["/opt/exam/kestrio"].uid = kUser;
       // sudo only among the process's groups does not make the user an administrator.
       g.own.push_back(kSudo);
     },
     Verdict::changeable, "/opt/exam/kestrio", "należy do użytkownika"},
    {"a group of the administrators' number that the system does not name",
     [](FakeGate& g) {
       g.nodes["/opt/exam/kestrio"].uid = kUser;
       // Group 27 is still in the database, but no name maps to it any more.
       g.named.erase("sudo");
       g.database[kUser].push_back(kSudo);
     },
     Verdict::changeable, "/opt/exam/kestrio", "należy do użytkownika"},
};

TEST(RelaunchGate, DecidesOnOwnersModesFileSystemsAndAdministrators) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeGate gate;
    c.prepare(gate);
    // The run starts at the user's link when the case defines one, otherwise at root's installed
    // path.
    const bool linked = gate.links.contains("/home/u/kestrio");
    const auto decided = decide_relaunch(linked ? "/home/u/kestrio" : "/opt/exam/kestrio", kUser, gate);
    EXPECT_EQ(decided.verdict, c.verdict);
    EXPECT_EQ(decided.path, c.path);
    EXPECT_EQ(decided.reason, c.reason);
    // allowed() is expected to be false only for changeable, and true for both unchangeable and
    // administrator.
    EXPECT_EQ(decided.allowed(), c.verdict != Verdict::changeable);
  }
}

TEST(RelaunchGate, LogLineNamesTheEntryAndWhy) {
  // The expected line carries the path and then the reason in parentheses.
  RelaunchGate gate{RelaunchGate::Verdict::changeable, "/media/u/EGZAMIN/kestrio", "należy do użytkownika"};
  EXPECT_EQ(relaunch_gate_log_line(gate),
            "[SECURITY] Program na nośniku może zostać zmieniony przez użytkownika, więc nie jest uruchamiany z "
            "uprawnieniami administratora: /media/u/EGZAMIN/kestrio (należy do użytkownika)");
}

// The real view of this computer: a file of this process's user is theirs,
// and the root folder is root's, on a file system that keeps owners.
TEST(RelaunchGate, SystemViewOfThisComputer) {
  const auto& system = system_gate();
  auto root = system.node("/");
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(root->uid, 0u);
  EXPECT_TRUE(S_ISDIR(root->mode));
  auto self = system.real_path("/proc/self/exe");
  ASSERT_TRUE(self.has_value()) << self.error();
  // canonical resolves the /proc/self/exe link to the test binary, whose file name is not "exe".
  EXPECT_NE(self->filename(), "exe");
  auto proc = system.file_system("/proc");
  ASSERT_TRUE(proc.has_value());
  // /proc's f_type is not in kFileSystems, so it falls to the unknown branch, where keeps_owners
  // stays false.
  EXPECT_FALSE(proc->keeps_owners);
  EXPECT_EQ(system.group_named("root"), std::optional<std::uint32_t>(0));
  const auto has = [](const std::vector<std::uint32_t>& groups, std::uint32_t gid) {
    return std::ranges::find(groups, gid) != groups.end();
  };
  // getgrouplist is given root's primary group as pw_gid, so a 0 is expected in root's list.
  EXPECT_TRUE(has(system.database_groups(0), 0u));
  // process_groups puts getgid() first, so this holds even without supplementary groups.
  EXPECT_TRUE(has(system.process_groups(), static_cast<std::uint32_t>(getgid())));
}

}  // namespace
}  // namespace kestrio::host
