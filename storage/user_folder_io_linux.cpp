/*
 * Opens the starting folder by its path, following links, then descends one component at a time
 * with openat and O_NOFOLLOW. Only the current folder's descriptor is held at each step, so a
 * later component cannot be redirected through a link. In the folder reached, replace_in writes a
 * uniquely named temporary file, syncs it and renames it over the target. Each public user-folder
 * call runs its work inside as_owner under the session user's file-system identity, and reports
 * failures as the system's error text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/text.h"
#include "storage/file_io.h"
#include "storage/user_folder_io.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

namespace {

// Applies both to the folders made by create_dir_all for the base and to those made by mkdirat in
// walk. Only the owner may list or enter them.
constexpr mode_t kNewFolderMode = 0700;

// Move-only owner of one descriptor, where -1 means none. Moving sets the source to -1, so exactly
// one object closes a descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Closes now; the close's own failure is a write failure (NFS and the like report there).
  int close() {
    int fd = fd_;
    fd_ = -1;
    // fd_ is cleared first so the destructor never closes the descriptor again. EINTR counts as
    // success, because on Linux the descriptor is already released after an interrupted close.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  void reset() {
    // Errors are ignored here, since the destructor and move assignment have no caller to report
    // them to.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_NOFOLLOW makes a link in the last component fail with ELOOP. O_CLOEXEC keeps the
    // descriptor out of programs started later. Interrupted calls are retried.
    fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A path is passed on as a C string, which would end at an embedded NUL, so such a path is refused
// with EINVAL.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

WriteFailure failure(WriteFailure::Step step, fs::path path, int error) {
  return WriteFailure{step, std::move(path), os_error_text(error)};
}

// Opens `base` as it is, making it (and its missing parents) first when asked.
std::expected<Fd, WriteFailure> open_base(const fs::path& base, bool create) {
  if (has_nul(base)) return std::unexpected(failure(WriteFailure::Step::mkdir, base, EINVAL));
  // An empty base means the current working directory.
  fs::path dir = base.empty() ? fs::path(".") : base;
  if (create) {
    if (auto made = create_dir_all(dir, kNewFolderMode); !made)
      return std::unexpected(WriteFailure{WriteFailure::Step::mkdir, dir, made.error()});
  }
  int fd;
  do {
    // No O_NOFOLLOW here, so links inside base are followed. An open failure is reported as the
    // mkdir step even when nothing was to be created.
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(failure(WriteFailure::Step::mkdir, dir, errno));
  return Fd(fd);
}

// Walks from `dir` (at `reached`) through the folders of `dirs`, one component
// at a time and never through a link; missing folders are made when asked.
std::expected<Fd, WriteFailure> walk(Fd dir, fs::path reached, const fs::path& dirs, bool create) {
  for (const auto& part : dirs) {
    std::string name = part.string();
    // "/a/./b" iterates as "/", "a", ".", "b", so only a and b are opened, still below `dir`. The
    // empty part that a trailing separator produces is skipped too.
    if (name.empty() || name == "." || name == "/") continue;
    reached /= part;
    // reached is extended first so the error names the failing part. Refusing ".." keeps the walk
    // from climbing above base.
    if (name == ".." || has_nul(part)) return std::unexpected(failure(WriteFailure::Step::mkdir, reached, EINVAL));
    int fd = open_at(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is tolerated because the folder may appear between the failed open and mkdirat. The
      // reopen below decides, and it fails with ELOOP if what appeared is a link.
      if (::mkdirat(dir.get(), name.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
        return std::unexpected(failure(WriteFailure::Step::mkdir, reached, errno));
      fd = open_at(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (fd < 0) {
      int e = errno;
      // Some kernels answer "not a folder" for a link opened this way; say what it is.
      struct stat st{};
      if (e == ENOTDIR && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        e = ELOOP;
      return std::unexpected(failure(WriteFailure::Step::mkdir, reached, e));
    }
    // Assigning closes the parent's descriptor, so only the deepest folder stays open.
    dir = Fd(fd);
  }
  return dir;
}

std::string temporary_name() {
  static std::atomic<unsigned long> counter{0};
  // The process id plus a process-wide counter, as in ".kestrio-4321-1.tmp", keeps threads and
  // processes writing in one folder apart. O_EXCL below still refuses any clash.
  return ".kestrio-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

WriteStatus replace_in(const Fd& dir, const fs::path& target, std::span<const std::uint8_t> data) {
  using Step = WriteFailure::Step;
  std::string name = target.filename().string();
  // A path that ends in a separator, or a folder already standing there.
  if (name.empty() || name == "." || name == "..") return std::unexpected(failure(Step::create, target, EISDIR));
  if (has_nul(target)) return std::unexpected(failure(Step::create, target, EINVAL));
  struct stat st{};
  // This lstat-style check refuses only a real folder. A link, even one to a folder, passes, and
  // the rename replaces the link itself.
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return std::unexpected(failure(Step::create, target, EISDIR));

  std::string temporary = temporary_name();
  // O_EXCL with O_NOFOLLOW never opens an existing file or link. The 0666 mode is reduced by the
  // umask.
  Fd file(open_at(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (file.get() < 0) return std::unexpected(failure(Step::create, target, errno));
  // Every failure after creation removes the temporary file. The target is never touched because
  // the rename is the last step.
  auto discard = [&](Step step, int error) {
    (void)::unlinkat(dir.get(), temporary.c_str(), 0);
    return std::unexpected(failure(step, target, error));
  };
  const char* bytes = reinterpret_cast<const char*>(data.data());
  size_t done = 0;
  while (done < data.size()) {
    // write may store fewer bytes than asked, so done advances by n until everything is written.
    // Empty data skips the loop and produces an empty file.
    ssize_t n = ::write(file.get(), bytes + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      file.close();
      return discard(Step::write, e);
    }
    done += static_cast<size_t>(n);
  }
  // On the disk before the rename: a drive pulled after it holds the whole file.
  if (::fsync(file.get()) != 0) {
    int e = errno;
    file.close();
    return discard(Step::write, e);
  }
  // A failed close also counts as a write failure. It is checked before the rename so that
  // unconfirmed data never replaces the target.
  if (int e = file.close()) return discard(Step::write, e);
  // Both names are in the same folder, so the rename is atomic: a reader sees either the old file
  // or the new one whole.
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) return discard(Step::rename, errno);
  return {};
}

// Runs `work` with the owner's file-system identity; `refused` turns a failed
// switch into the work's own failure type.
template <class Work, class Refused>
auto as_owner(const Owner& owner, Work&& work, Refused&& refused) -> decltype(work()) {
  // work runs while `scope` is alive. If the switch fails, refused gets its text and work never
  // runs.
  platform::ScopedFileOwner scope(owner);
  if (!scope.status()) return refused(scope.status().error());
  return work();
}

std::unexpected<std::string> os_fail(int e) { return fail(os_error_text(e)); }

// Walks to the folder of `inside` without making anything; the opened folder.
Result<Fd> existing_folder(const fs::path& base, const fs::path& inside) {
  auto dir = open_base(base, false);
  if (!dir) return fail(dir.error().error);
  auto folder = walk(std::move(*dir), base, inside.parent_path(), false);
  if (!folder) return fail(folder.error().error);
  return std::move(*folder);
}

}  // namespace

WriteStatus replace_file(const fs::path& folder, const fs::path& name, std::span<const std::uint8_t> data) {
  auto dir = open_base(folder, false);
  if (!dir) return std::unexpected(dir.error());
  return replace_in(*dir, folder.empty() ? name : folder / name, data);
}

WriteStatus replace_user_file(const Owner& owner, const fs::path& base, const fs::path& inside,
                              std::span<const std::uint8_t> data) {
  return as_owner(
      owner,
      [&]() -> WriteStatus {
        auto dir = open_base(base, true);
        if (!dir) return std::unexpected(dir.error());
        // base / inside is passed so errors name the full path, not just the file name.
        auto folder = walk(std::move(*dir), base, inside.parent_path(), true);
        if (!folder) return std::unexpected(folder.error());
        return replace_in(*folder, base / inside, data);
      },
      [&](const std::string& error) -> WriteStatus {
        // A failed identity switch is reported as the create step on the target.
        return std::unexpected(WriteFailure{WriteFailure::Step::create, base / inside, error});
      });
}

Status make_user_folders(const Owner& owner, const fs::path& base, const fs::path& inside) {
  return as_owner(
      owner,
      [&]() -> Status {
        auto dir = open_base(base, true);
        if (!dir) return fail(dir.error().error);
        // The whole of inside is walked, not its parent, so its last component becomes a folder
        // too.
        auto folder = walk(std::move(*dir), base, inside, true);
        if (!folder) return fail(folder.error().error);
        return {};
      },
      [](const std::string& error) -> Status { return fail(error); });
}

Status append_user_file(const Owner& owner, const fs::path& base, const fs::path& inside, std::string_view text) {
  return as_owner(
      owner,
      [&]() -> Status {
        auto folder = existing_folder(base, inside);
        if (!folder) return fail(folder.error());
        std::string name = inside.filename().string();
        // One open, one write, one close: each line lands whole at the end.
        Fd file(open_at(folder->get(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666));
        // O_APPEND places every write at the current end of the file, so concurrent appenders
        // don't overwrite each other. A missing folder fails here, and a link in the file's place
        // fails with ELOOP.
        if (file.get() < 0) return os_fail(errno);
        size_t done = 0;
        while (done < text.size()) {
          ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
          if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
          }
          done += static_cast<size_t>(n);
        }
        if (int e = file.close()) return os_fail(e);
        return {};
      },
      [](const std::string& error) -> Status { return fail(error); });
}

Status empty_user_file_if_present(const Owner& owner, const fs::path& base, const fs::path& inside) {
  return as_owner(
      owner,
      [&]() -> Status {
        auto dir = open_base(base, false);
        // A missing base or folder means there is nothing to empty. It is recognised by its error
        // text, since that is all the failure keeps.
        if (!dir) return dir.error().error == os_error_text(ENOENT) ? Status{} : fail(dir.error().error);
        auto folder = walk(std::move(*dir), base, inside.parent_path(), false);
        if (!folder) return folder.error().error == os_error_text(ENOENT) ? Status{} : fail(folder.error().error);
        std::string name = inside.filename().string();
        // Without O_CREAT a missing file stays missing. O_TRUNC cuts an existing file to zero
        // length on open.
        Fd file(open_at(folder->get(), name.c_str(), O_WRONLY | O_TRUNC));
        if (file.get() < 0) return errno == ENOENT ? Status{} : os_fail(errno);
        if (int e = file.close()) return os_fail(e);
        return {};
      },
      [](const std::string& error) -> Status { return fail(error); });
}

Result<std::string> read_user_file(const Owner& owner, const fs::path& base, const fs::path& inside) {
  return as_owner(
      owner,
      [&]() -> Result<std::string> {
        auto folder = existing_folder(base, inside);
        if (!folder) return fail(folder.error());
        std::string name = inside.filename().string();
        // Without waiting on a pipe or a device that may stand there.
        Fd file(open_at(folder->get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
        if (file.get() < 0) return os_fail(errno);
        struct stat st{};
        // fstat checks the descriptor already opened, not the name, so the file checked is the
        // file read. Directories get the EISDIR text; pipes, devices and sockets get the message
        // below.
        if (::fstat(file.get(), &st) != 0) return os_fail(errno);
        if (S_ISDIR(st.st_mode)) return os_fail(EISDIR);
        if (!S_ISREG(st.st_mode)) return fail("the source path is neither a regular file nor a symlink to a regular file");
        return read_fd(file.get(), static_cast<size_t>(st.st_size));
      },
      [](const std::string& error) -> Result<std::string> { return fail(error); });
}

}  // namespace kestrio::storage
