/*
 * Opens files and folders beneath a root by walking one name at a time with openat and O_NOFOLLOW,
 * so no link is followed past the root itself. open_root gives the root's descriptor, creating it
 * and its parents on request. open_folders walks folder names from a descriptor, and open_file
 * opens the last name and checks that it is a regular file. open_file_below chains these three
 * calls in that order. Each failure returns an errno-style code, or kNotRegular, together with the
 * path reached so far. read_to_end reads an opened descriptor up to a size cap.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/beneath.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace fs = std::filesystem;

namespace {

// The C calls stop at the first NUL, so a path holding one would name a shorter path than the one
// that was checked.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

std::unexpected<OpenError> failed(int code, fs::path path) { return std::unexpected(OpenError{code, std::move(path)}); }

int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_NOFOLLOW makes a link as the last name fail (ELOOP) instead of being followed. The open is
    // retried after each EINTR.
    fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What the entry `name` of `dir` is, without following it; 0 when unknown.
mode_t kind_of(int dir, const char* name) {
  struct stat st{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// The error of a failed open of `name` in `dir`, said as what stands there:
// some kernels answer "not a folder" for a link opened as a folder, and a pipe
// opened for writing with no reader answers "no such device".
int open_failure(int dir, const char* name, int error) {
  // A FIFO opened for writing with O_NONBLOCK and no reader gives ENXIO; kind_of then reports
  // S_IFIFO, so the caller gets kNotRegular. A plain ENOTDIR on a regular file stays ENOTDIR.
  if (error == ENOTDIR || error == ENXIO || error == ENODEV || error == EOPNOTSUPP) {
    mode_t kind = kind_of(dir, name);
    if (kind == S_IFLNK) return ELOOP;
    if (error != ENOTDIR && kind != 0 && kind != S_IFREG && kind != S_IFDIR) return kNotRegular;
  }
  return error;
}

// Makes `dir` and its missing parents, following links: this is a root.
int make_root(const fs::path& dir) {
  // mkdir is tried first. EEXIST counts only if stat, which follows links, finds a folder. On
  // ENOENT the parent is made and mkdir retried: for "/a/b/c" with only "/a", b is made, then c. A
  // single relative name or "/" has no parent to make, so its ENOENT is returned.
  if (::mkdir(dir.c_str(), kPrivateFolderMode) == 0) return 0;
  int e = errno;
  struct stat st{};
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  if (e != ENOENT) return e;
  fs::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return e;
  if (int up = make_root(parent)) return up;
  if (::mkdir(dir.c_str(), kPrivateFolderMode) == 0) return 0;
  e = errno;
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return e;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other's is taken; a self-move changes
    // nothing.
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UniqueFd::close() {
  int fd = fd_;
  // fd_ is cleared first, so a second close returns 0. EINTR is reported as success and the close
  // is not retried.
  fd_ = -1;
  if (fd < 0) return 0;
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string open_error_text(int code) {
  return code == kNotRegular ? std::string(kNotRegularText) : os_error_text(code);
}

std::string OpenError::text() const { return open_error_text(code); }

Opened open_root(const fs::path& root, bool create) {
  // An empty root means the current folder. This plain open follows links, unlike every later
  // step.
  fs::path dir = root.empty() ? fs::path(".") : root;
  if (has_nul(dir)) return failed(EINVAL, dir);
  if (create) {
    if (int e = make_root(dir)) return failed(e, dir);
  }
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(errno, dir);
  return UniqueFd(fd);
}

Opened open_folders(const UniqueFd& dir, const fs::path& at, const fs::path& folders, bool create) {
  fs::path reached = at;
  UniqueFd current;
  int from = dir.get();
  std::vector<fs::path> parts;
  for (const auto& part : folders) {
    const std::string& name = part.native();
    // "a/./b/" yields a and b, and "/a" yields only a, so an absolute path is walked relative to
    // dir.
    if (!name.empty() && name != "." && name != "/") parts.push_back(part);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const fs::path& part = parts[i];
    const std::string& name = part.native();
    reached /= part;
    // Rejecting ".." keeps the walk from climbing above dir.
    if (name == ".." || has_nul(part)) return failed(EINVAL, reached);
    int fd = open_at(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because the folder may appear between the failed open and mkdirat. The
      // reopen still refuses a link placed there.
      if (::mkdirat(from, name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return failed(errno, reached);
      fd = open_at(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    }
    if (fd < 0) {
      int e = open_failure(from, name.c_str(), errno);
      // Something else in the way of the last folder to make: as mkdir says it.
      if (e == ENOTDIR && create && i + 1 == parts.size()) e = EEXIST;
      return failed(e, reached);
    }
    // Assigning closes the previous folder's descriptor, which is no longer needed once fd is
    // open.
    current = UniqueFd(fd);
    from = fd;
  }
  if (current.get() >= 0) return current;
  // No component: the same folder, as a descriptor of its own.
  int fd = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failed(errno, reached);
  return UniqueFd(fd);
}

Opened open_file(const UniqueFd& dir, const fs::path& at, const std::string& name, int flags) {
  fs::path path = at / name;
  // A path that ends in a separator names the folder itself.
  if (name.empty() || name == "." || name == "..") return failed(EISDIR, path);
  // A name holding '/' would reach through several folders in one unchecked step.
  if (has_nul(fs::path(name)) || name.find('/') != std::string::npos) return failed(EINVAL, path);
  bool truncate = (flags & O_TRUNC) != 0;
  int access = flags & O_ACCMODE;
  // O_TRUNC is held back until fstat proves a regular file. O_NONBLOCK keeps a FIFO's open from
  // waiting for its other end and is cleared after the check.
  UniqueFd file(open_at(dir.get(), name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK, kPrivateFileMode));
  if (file.get() < 0) return failed(open_failure(dir.get(), name.c_str(), errno), path);
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return failed(errno, path);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR, path);
  if (!S_ISREG(st.st_mode)) return failed(kNotRegular, path);
  int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return failed(errno, path);
  // A read-only open or an already empty file is not truncated.
  if (truncate && access != O_RDONLY && st.st_size != 0) {
    int r;
    do {
      r = ::ftruncate(file.get(), 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return failed(errno, path);
  }
  return file;
}

Opened open_file_below(const fs::path& root, const fs::path& inside, int flags) {
  auto base = open_root(root, false);
  if (!base) return base;
  fs::path at = root.empty() ? fs::path(".") : root;
  // For inside "x/f" under root "/r", folders "x" are walked and "f" is opened as "/r/x/f". A bare
  // "f" has an empty parent, so the root's own descriptor is duplicated.
  auto folder = open_folders(*base, at, inside.parent_path(), false);
  if (!folder) return folder;
  return open_file(*folder, (at / inside).parent_path(), inside.filename().string(), flags);
}

std::expected<std::string, std::string> read_to_end(int fd, std::size_t max_size) {
  std::string out;
  struct stat st{};
  // st_size only rejects early and reserves space. The loop checks the cap again because the file
  // may grow, and some files report a size of 0.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<unsigned long long>(st.st_size) > max_size) return std::unexpected("file too large");
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_size) return std::unexpected("file too large");
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace kestrio::platform
