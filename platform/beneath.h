#pragma once
// The one way the program opens its files: below a folder that is taken as it
// is — the drive's root (the executable's folder), or one of the user's own
// folders (Downloads, the local data folder, the home) — and never through a
// link on the way.
//
// The drive and the user's folders are the candidate's: they can plant a link,
// a pipe or a device anywhere below them before the program starts. So every
// component below the root is opened on its own, relative to the folder before
// it, with O_NOFOLLOW (a link is refused with the system's "Too many levels of
// symbolic links"); the file itself is opened without waiting (O_NONBLOCK, so
// a pipe with no one at its other end cannot hold the caller) and must then be
// a regular file — a folder is "Is a directory", anything else (a pipe, a
// device, a socket) kNotRegularText. Truncation waits until the file is known
// to be a regular one. New folders are made 0700 and new files 0600: what the
// program makes is private to whoever runs it.
//
// The root itself is opened following links: the program found it (from its
// own executable, the user's settings or the password database), and above it
// the candidate can place nothing that they could not place instead of it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrio::platform {

// The reason for a file that is not a regular one and not a folder.
inline constexpr std::string_view kNotRegularText = "not a regular file";
// The code that stands for that reason where a system error number would.
inline constexpr int kNotRegular = -1;

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// An open descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; 0, or the close's own error number (NFS and the like report
  // failed writes there).
  int close();

 private:
  void reset();
  int fd_ = -1;
};

// A failed step: the error number (or kNotRegular) and the path it stopped at.
struct OpenError {
  int code = 0;
  std::filesystem::path path;
  std::string text() const;
};
using Opened = std::expected<UniqueFd, OpenError>;

// The text of an error number, or kNotRegularText for kNotRegular.
std::string open_error_text(int code);

// Opens the folder `root` as it is ("" is the current folder); with `create`,
// it and its missing parents are made first (0700).
Opened open_root(const std::filesystem::path& root, bool create);

// Walks from the open folder `dir` (whose path is `at`) through the folders of
// `folders`, a relative path, one component at a time and never through a
// link; with `create`, a missing folder is made (0700). A ".." component or a
// NUL is refused (EINVAL); "." and empty components are passed over.
Opened open_folders(const UniqueFd& dir, const std::filesystem::path& at, const std::filesystem::path& folders,
                    bool create);

// Opens the entry `name` of the open folder `dir` (whose path is `at`) as a
// regular file: never through a link and never waiting. `flags` are the
// access mode with any of O_APPEND, O_CREAT (a new file gets 0600), O_EXCL and
// O_TRUNC (applied only once the file is known to be a regular one). The
// descriptor comes back in blocking mode.
Opened open_file(const UniqueFd& dir, const std::filesystem::path& at, const std::string& name, int flags);

// The two together: `inside` below `root`, its folders walked as above.
Opened open_file_below(const std::filesystem::path& root, const std::filesystem::path& inside, int flags);

// Reads an open descriptor to its end, refusing more than `max_size` bytes
// ("file too large").
std::expected<std::string, std::string> read_to_end(int fd, std::size_t max_size);

}  // namespace kestrio::platform
