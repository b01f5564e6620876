#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text.h"
#include "storage/file_io.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

namespace {

// The C interface would cut a path at its first NUL and act on another file.
constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

std::unexpected<std::string> os_fail(int e) { return fail(os_error_text(e)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's failure.
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return os_fail(errno);
    return {};
  }

 private:
  int fd_;
};

Result<int> open_path(const fs::path& path, int flags, mode_t mode = 0666) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_fail(errno);
  return fd;
}

Status write_fd(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::string> read_fd(int fd, size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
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

bool path_exists(const fs::path& path) {
  if (has_nul(path)) return false;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

Status create_dir_all(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  if (has_nul(dir)) return fail(std::string(kNulInPath));
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  int e = errno;
  struct stat st{};
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  if (e != ENOENT) return os_fail(e);
  fs::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return os_fail(e);
  if (auto made = create_dir_all(parent, mode); !made) return made;
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  e = errno;
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_fail(e);
}

Result<std::string> read_bytes(const fs::path& path) {
  auto fd = open_path(path, O_RDONLY);
  if (!fd) return fail(fd.error());
  Fd file(*fd);
  struct stat st{};
  size_t hint = ::fstat(file.get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  return read_fd(file.get(), hint);
}

Result<std::string> read_text(const fs::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return bytes;
  if (!is_utf8(*bytes)) return fail(std::string(kNotUtf8));
  return bytes;
}

Result<std::string> read_small_regular_file(const fs::path& path, size_t max_size) {
  auto fd = open_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(fd.error());
  Fd file(*fd);
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return os_fail(errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > max_size) return fail("file too large");
  auto bytes = read_fd(file.get(), static_cast<size_t>(st.st_size));
  if (bytes && bytes->size() > max_size) return fail("file too large");
  return bytes;
}

Status write_file(const fs::path& path, std::string_view data) {
  auto fd = open_path(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return fail(fd.error());
  Fd file(*fd);
  if (auto written = write_fd(file.get(), data.data(), data.size()); !written) return written;
  return file.close();
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> data) {
  return write_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Status append_file(const fs::path& path, std::string_view data) {
  // One open, one write, one close: with O_APPEND each write lands whole at the
  // end, so lines of writers in other threads or processes never split.
  auto fd = open_path(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd) return fail(fd.error());
  Fd file(*fd);
  if (auto written = write_fd(file.get(), data.data(), data.size()); !written) return written;
  return file.close();
}

Status truncate_file(const fs::path& path) {
  auto fd = open_path(path, O_WRONLY | O_TRUNC);
  if (!fd) return fail(fd.error());
  Fd file(*fd);
  return file.close();
}

Status copy_file(const fs::path& from, const fs::path& to) {
  auto in = open_path(from, O_RDONLY);
  if (!in) return fail(in.error());
  Fd source(*in);
  struct stat st{};
  if (::fstat(source.get(), &st) != 0) return os_fail(errno);
  if (!S_ISREG(st.st_mode)) return fail("the source path is neither a regular file nor a symlink to a regular file");
  auto out = open_path(to, O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 0777);
  if (!out) return fail(out.error());
  Fd target(*out);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    if (n == 0) break;
    if (auto w = write_fd(target.get(), buffer, static_cast<size_t>(n)); !w) return w;
  }
  return target.close();
}

Status rename_file(const fs::path& from, const fs::path& to) {
  if (has_nul(from) || has_nul(to)) return fail(std::string(kNulInPath));
  if (::rename(from.c_str(), to.c_str()) != 0) return os_fail(errno);
  return {};
}

Result<std::uint64_t> file_size(const fs::path& path) {
  if (has_nul(path)) return fail(std::string(kNulInPath));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return os_fail(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<WriteFile> WriteFile::create(const fs::path& path) {
  auto fd = open_path(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return fail(fd.error());
  return WriteFile(*fd);
}

WriteFile::~WriteFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status WriteFile::write_all(std::span<const std::uint8_t> data) {
  return write_fd(fd_, reinterpret_cast<const char*>(data.data()), data.size());
}

Status WriteFile::sync() {
  if (::fsync(fd_) != 0) return os_fail(errno);
  return {};
}

}  // namespace kestrio::storage
