/*
 * Linux versions of the whole-file operations. Every path is checked for an embedded NUL before
 * any system call. Failures become os_error_text messages. Files are opened through
 * platform::open_file_below, with the parent folder and the file name given apart. WriteFile owns
 * one descriptor and closes it when destroyed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/beneath.h"
#include "platform/text.h"
#include "storage/file_io.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

namespace {

// The C interface would cut a path at its first NUL and act on another file.
constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

// native() can hold a NUL that c_str() would silently end the path at.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

std::unexpected<std::string> os_fail(int e) { return fail(os_error_text(e)); }

}  // namespace

Status write_fd(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // write may write fewer bytes than asked; the loop resumes at done. A size of 0 returns
    // without any write.
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> read_fd(int fd, size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  // The reserve above only sizes the string; reading goes on until end of file, with no upper
  // limit.
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool is_utf8(std::string_view text) { return utf8_lossy(text) == text; }

Status create_dir_all(const fs::path& dir, unsigned mode) {
  // An empty path has nothing to create; this also ends the recursion below.
  if (dir.empty()) return {};
  if (has_nul(dir)) return fail(std::string(kNulInPath));
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  int e = errno;
  struct stat st{};
  // EEXIST for something that is not a folder falls through and fails with EEXIST.
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  if (e != ENOENT) return os_fail(e);
  fs::path parent = dir.parent_path();
  // Stops at a root or at a single relative component. Example: for a/b/c with none existing, the
  // calls recurse to a, create it, then a/b, then a/c's final a/b/c.
  if (parent.empty() || parent == dir) return os_fail(e);
  if (auto made = create_dir_all(parent, mode); !made) return made;
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  e = errno;
  // Another process may have made the folder since the first try; an existing folder still counts
  // as success.
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_fail(e);
}

Result<std::string> read_small_regular_file(const fs::path& path, size_t max_size) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  auto file = platform::open_file_below(path.parent_path(), path.filename(), O_RDONLY);
  if (!file) return fail(file.error().text());
  return platform::read_to_end(file->get(), max_size);
}

Status rename_file(const fs::path& from, const fs::path& to) {
  if (has_nul(from) || has_nul(to)) return fail(std::string(kNulInPath));
  // rename replaces the target in one step but fails with EXDEV across file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) return os_fail(errno);
  return {};
}

Result<std::uint64_t> file_size(const fs::path& path) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  struct stat st{};
  // stat follows links, so a link reports its target's size.
  if (::stat(path.c_str(), &st) != 0) return os_fail(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<WriteFile> WriteFile::create(const fs::path& path) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  auto file = platform::open_file_below(path.parent_path(), path.filename(), O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return fail(file.error().text());
  return WriteFile(file->release());
}

// A moved-from object holds -1, so the descriptor is closed once.
WriteFile::~WriteFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status WriteFile::write_all(std::span<const std::uint8_t> data) {
  return write_fd(fd_, reinterpret_cast<const char*>(data.data()), data.size());
}

Status WriteFile::sync() {
  // Unlike write_fd, an interruption is not retried here; any failure is reported.
  if (::fsync(fd_) != 0) return os_fail(errno);
  return {};
}

}  // namespace kestrio::storage
