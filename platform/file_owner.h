#pragma once
// Whose files the program makes in the session user's folders, and the switch
// that makes them theirs.
//
// A copy elevated through pkexec runs as root, but Downloads and the local data
// folder belong to the session user. Rather than writing as root and handing
// the files over afterwards, the thread that works there takes the session
// user's file-system identity for the duration of that work: setfsuid,
// setfsgid and the user's supplementary groups, made as raw system calls.
// Linux keeps credentials per thread; only the C library's wrappers of
// setgroups and friends spread a change to every thread of the process, so
// the raw calls change the calling thread alone and the other threads (the
// monitors, the page's calls) go on as root meanwhile. While switched, the
// kernel checks every permission as it would for that user (a non-zero fsuid
// also drops root's file capabilities), and files and folders are theirs from
// the start. Below the user's own folders nothing is opened through a link
// (storage/folder_io.h walks those paths one component at a time).
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "platform/session_user.h"

namespace kestrio::platform {

struct FileOwner {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary groups
  bool operator==(const FileOwner&) const = default;
};

// The user with their supplementary groups from the group database.
Result<FileOwner> file_owner_of(const SessionUser& user);

// The owner that files in the session user's folders must have, when it is not
// the process itself: the session user while the process runs as root on
// their behalf (elevated, or a root start for another user's session);
// nothing when the process is the session user (or that user is root).
// Found once.
const std::optional<FileOwner>& session_file_owner();

// Gives the calling thread the file-system identity of `owner` until it goes;
// nothing changes for an empty owner. `status()` tells whether the switch
// took; work must not go on when it did not.
class ScopedFileOwner {
 public:
  explicit ScopedFileOwner(const std::optional<FileOwner>& owner);
  ScopedFileOwner(const ScopedFileOwner&) = delete;
  ScopedFileOwner& operator=(const ScopedFileOwner&) = delete;
  ~ScopedFileOwner();
  const Status& status() const { return status_; }

 private:
  void restore();
  bool switched_ = false;
  std::uint32_t old_uid_ = 0, old_gid_ = 0;
  std::vector<std::uint32_t> old_groups_;
  Status status_;
};

}  // namespace kestrio::platform
