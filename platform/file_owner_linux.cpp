/*
 * Builds a FileOwner from the group database and switches one thread's file-system uid, gid and
 * supplementary groups through raw system calls, then puts them back. session_file_owner decides
 * once per process whether such a switch is needed. ScopedFileOwner saves the thread's current
 * values, applies the groups, then the gid, then the uid, and checks that they took; its
 * destructor restores the saved values.
 */
#include <grp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_owner.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

// The raw calls: they change the calling thread's credentials only.
long sys_setfsuid(std::uint32_t uid) { return ::syscall(SYS_setfsuid, static_cast<uid_t>(uid)); }
long sys_setfsgid(std::uint32_t gid) { return ::syscall(SYS_setfsgid, static_cast<gid_t>(gid)); }
// The current value comes back from a call that cannot succeed.
std::uint32_t current_fsuid() { return static_cast<std::uint32_t>(sys_setfsuid(static_cast<std::uint32_t>(-1))); }
std::uint32_t current_fsgid() { return static_cast<std::uint32_t>(sys_setfsgid(static_cast<std::uint32_t>(-1))); }

// Copies the list into gid_t before the kernel reads it, since gid_t and uint32_t need not be the
// same type.
int sys_setgroups(const std::vector<std::uint32_t>& groups) {
  std::vector<gid_t> list(groups.begin(), groups.end());
  return static_cast<int>(::syscall(SYS_setgroups, list.size(), list.data()));
}

Result<std::vector<std::uint32_t>> thread_groups() {
  int n = ::getgroups(0, nullptr);
  if (n < 0) return fail(os_error_text(errno));
  std::vector<gid_t> list(static_cast<size_t>(n));
  // The second call may report fewer groups than the first, so only the count it returns is kept.
  n = ::getgroups(n, list.data());
  if (n < 0) return fail(os_error_text(errno));
  return std::vector<std::uint32_t>(list.begin(), list.begin() + n);
}

}  // namespace

Result<FileOwner> file_owner_of(const SessionUser& user) {
  FileOwner owner{user.uid, user.gid, {}};
  int count = 32;
  std::vector<gid_t> list;
  for (;;) {
    list.resize(static_cast<size_t>(count));
    int got = count;
    // When the buffer is too short, getgrouplist returns -1 and sets got to the count it needs.
    // For example, a user in 40 groups fails with 32 slots, and the loop then retries with 40.
    if (::getgrouplist(user.name.c_str(), static_cast<gid_t>(user.gid), list.data(), &got) >= 0) {
      list.resize(static_cast<size_t>(got));
      break;
    }
    if (got <= count) return fail("cannot list the groups of " + user.name);
    count = got;
  }
  owner.groups.assign(list.begin(), list.end());
  return owner;
}

const std::optional<FileOwner>& session_file_owner() {
  static const std::optional<FileOwner> owner = []() -> std::optional<FileOwner> {
    if (::geteuid() != 0) return std::nullopt;  // the process is the session user
    const auto& user = session_user();
    if (!user || user->uid == 0) return std::nullopt;
    auto found = file_owner_of(*user);
    if (found) return *found;
    // If the group database cannot be read, the user still gets their primary group as their only
    // supplementary group.
    return FileOwner{user->uid, user->gid, {user->gid}};
  }();
  return owner;
}

ScopedFileOwner::ScopedFileOwner(const std::optional<FileOwner>& owner) {
  if (!owner) return;
  auto groups = thread_groups();
  if (!groups) {
    status_ = fail(groups.error());
    return;
  }
  old_groups_ = std::move(*groups);
  old_uid_ = current_fsuid();
  old_gid_ = current_fsgid();
  // Set before the first change, so that restore() also undoes a switch that failed partway.
  switched_ = true;
  // Groups and group first, while the thread still has the right to change them.
  if (sys_setgroups(owner->groups) != 0) {
    status_ = fail(os_error_text(errno));
    restore();
    return;
  }
  sys_setfsgid(owner->gid);
  sys_setfsuid(owner->uid);
  // setfsuid and setfsgid return the previous value rather than reporting failure, so success is
  // judged by reading the values back.
  if (current_fsgid() != owner->gid || current_fsuid() != owner->uid) {
    status_ = fail(os_error_text(EPERM));
    restore();
  }
}

void ScopedFileOwner::restore() {
  if (!switched_) return;
  switched_ = false;
  sys_setfsuid(old_uid_);
  sys_setfsgid(old_gid_);
  (void)sys_setgroups(old_groups_);
}

ScopedFileOwner::~ScopedFileOwner() { restore(); }

}  // namespace kestrio::platform
