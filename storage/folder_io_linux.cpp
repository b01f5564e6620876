#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/beneath.h"
#include "platform/text.h"
#include "storage/file_io.h"
#include "storage/folder_io.h"

namespace kestrio::storage {

namespace fs = std::filesystem;

namespace {

using platform::Opened;
using platform::UniqueFd;
using Step = WriteFailure::Step;

WriteFailure failure(Step step, fs::path path, int error) {
  return WriteFailure{step, std::move(path), platform::open_error_text(error)};
}

std::unexpected<WriteFailure> folder_failure(const platform::OpenError& e) {
  return std::unexpected(WriteFailure{Step::mkdir, e.path, e.text()});
}

std::unexpected<std::string> os_fail(int e) { return fail(platform::open_error_text(e)); }

// No such file: nothing there, or something that is no folder on its way.
bool absent(const platform::OpenError& e) { return e.code == ENOENT || e.code == ENOTDIR; }

fs::path shown(const fs::path& base) { return base.empty() ? fs::path(".") : base; }

// The folder that holds `inside` below `base`, made where missing when asked.
Opened folder_of(const fs::path& base, const fs::path& inside, bool create) {
  auto root = platform::open_root(base, create);
  if (!root) return root;
  return platform::open_folders(*root, shown(base), inside.parent_path(), create);
}

// The folder that holds `inside` when it is there; nothing when it is not: a
// folder on the way is missing, or `base` itself cannot be reached at all (a
// drive that is gone: whatever it held does not exist for the program now).
Result<std::optional<UniqueFd>> existing_folder_of(const fs::path& base, const fs::path& inside) {
  auto root = platform::open_root(base, false);
  if (!root) return std::nullopt;
  auto folder = platform::open_folders(*root, shown(base), inside.parent_path(), false);
  if (!folder) {
    if (absent(folder.error())) return std::nullopt;
    return fail(folder.error().text());
  }
  return std::optional<UniqueFd>(std::move(*folder));
}

// The file `inside` below `base` opened with `flags`, when it is there.
Result<std::optional<UniqueFd>> existing_file_of(const fs::path& base, const fs::path& inside, int flags) {
  auto folder = existing_folder_of(base, inside);
  if (!folder) return fail(folder.error());
  if (!*folder) return std::nullopt;
  auto file = platform::open_file(**folder, (shown(base) / inside).parent_path(), inside.filename().string(), flags);
  if (!file) {
    if (file.error().code == ENOENT) return std::nullopt;
    return fail(file.error().text());
  }
  return std::optional<UniqueFd>(std::move(*file));
}

std::string temporary_name() {
  static std::atomic<unsigned long> counter{0};
  return ".kestrio-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

WriteStatus replace_in(const UniqueFd& dir, const fs::path& target, std::span<const std::uint8_t> data) {
  std::string name = target.filename().string();
  // A path that ends in a separator, or a folder already standing there.
  if (name.empty() || name == "." || name == "..") return std::unexpected(failure(Step::create, target, EISDIR));
  if (target.native().find('\0') != std::string::npos) return std::unexpected(failure(Step::create, target, EINVAL));
  struct stat st{};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return std::unexpected(failure(Step::create, target, EISDIR));

  std::string temporary = temporary_name();
  auto opened = platform::open_file(dir, target.parent_path(), temporary, O_WRONLY | O_CREAT | O_EXCL);
  if (!opened) return std::unexpected(failure(Step::create, target, opened.error().code));
  UniqueFd file = std::move(*opened);
  auto discard = [&](Step step, int error) {
    (void)::unlinkat(dir.get(), temporary.c_str(), 0);
    return std::unexpected(failure(step, target, error));
  };
  const char* bytes = reinterpret_cast<const char*>(data.data());
  size_t done = 0;
  while (done < data.size()) {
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
  if (int e = file.close()) return discard(Step::write, e);
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) return discard(Step::rename, errno);
  return {};
}

// Runs `work` with the owner's file-system identity; `refused` turns a failed
// switch into the work's own failure type.
template <class Work, class Refused>
auto as_owner(const Owner& owner, Work&& work, Refused&& refused) -> decltype(work()) {
  platform::ScopedFileOwner scope(owner);
  if (!scope.status()) return refused(scope.status().error());
  return work();
}

auto refused_status = [](const std::string& error) -> Status { return fail(error); };

}  // namespace

WriteStatus replace_file(const fs::path& folder, const fs::path& name, std::span<const std::uint8_t> data) {
  auto dir = platform::open_root(folder, false);
  if (!dir) return folder_failure(dir.error());
  return replace_in(*dir, folder.empty() ? name : folder / name, data);
}

WriteStatus replace_below(const Owner& owner, const fs::path& base, const fs::path& inside,
                          std::span<const std::uint8_t> data, bool make_folders) {
  return as_owner(
      owner,
      [&]() -> WriteStatus {
        auto folder = folder_of(base, inside, make_folders);
        if (!folder) return folder_failure(folder.error());
        return replace_in(*folder, base / inside, data);
      },
      [&](const std::string& error) -> WriteStatus {
        return std::unexpected(WriteFailure{Step::create, base / inside, error});
      });
}

Status make_folders_below(const Owner& owner, const fs::path& base, const fs::path& inside) {
  return as_owner(
      owner,
      [&]() -> Status {
        auto folder = folder_of(base, inside / "", true);
        if (!folder) return fail(folder.error().text());
        return {};
      },
      refused_status);
}

Status append_below(const Owner& owner, const fs::path& base, const fs::path& inside, std::string_view text) {
  return as_owner(
      owner,
      [&]() -> Status {
        // One open, one write, one close: with O_APPEND each write lands whole
        // at the end, so lines of writers in other threads or processes never split.
        auto file = platform::open_file_below(base, inside, O_WRONLY | O_APPEND | O_CREAT);
        if (!file) return fail(file.error().text());
        if (auto written = write_fd(file->get(), text.data(), text.size()); !written) return written;
        if (int e = file->close()) return os_fail(e);
        return {};
      },
      refused_status);
}

Status empty_below_if_present(const Owner& owner, const fs::path& base, const fs::path& inside) {
  return as_owner(
      owner,
      [&]() -> Status {
        auto file = existing_file_of(base, inside, O_WRONLY | O_TRUNC);
        if (!file) return fail(file.error());
        if (!*file) return {};
        if (int e = (*file)->close()) return os_fail(e);
        return {};
      },
      refused_status);
}

Result<std::optional<std::string>> read_below_if_present(const Owner& owner, const fs::path& base,
                                                         const fs::path& inside) {
  return as_owner(
      owner,
      [&]() -> Result<std::optional<std::string>> {
        auto file = existing_file_of(base, inside, O_RDONLY);
        if (!file) return fail(file.error());
        if (!*file) return std::nullopt;
        auto bytes = read_fd((*file)->get());
        if (!bytes) return fail(bytes.error());
        return std::move(*bytes);
      },
      [](const std::string& error) -> Result<std::optional<std::string>> { return fail(error); });
}

Result<std::string> read_below(const Owner& owner, const fs::path& base, const fs::path& inside) {
  auto bytes = read_below_if_present(owner, base, inside);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return os_fail(ENOENT);
  return std::move(**bytes);
}

namespace {

// The names of the open folder `folder`, "." and ".." left out.
Result<std::vector<std::string>> names_in(const UniqueFd& folder) {
  int fd = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return os_fail(errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int e = errno;
    ::close(fd);
    return os_fail(e);
  }
  std::vector<std::string> names;
  int e = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      e = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  if (e) return os_fail(e);
  return names;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> list_below(const fs::path& base, const fs::path& inside) {
  auto folder = existing_folder_of(base, inside / "");
  if (!folder) return fail(folder.error());
  if (!*folder) return std::nullopt;
  auto names = names_in(**folder);
  if (!names) return fail(names.error());
  return std::move(*names);
}

Status remove_files_below(const fs::path& base, const fs::path& inside) {
  auto found = existing_folder_of(base, inside / "");
  if (!found) return fail(found.error());
  if (!*found) return {};
  const UniqueFd& folder = **found;
  auto names = names_in(folder);
  if (!names) return fail(names.error());
  for (const auto& name : *names) {
    struct stat st{};
    // Links followed for the kind only: what goes is the entry itself.
    if (::fstatat(folder.get(), name.c_str(), &st, 0) != 0) {
      if (errno == ENOENT) continue;  // a dangling link, or gone meanwhile
      return os_fail(errno);
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return os_fail(errno);
  }
  return {};
}

}  // namespace kestrio::storage
