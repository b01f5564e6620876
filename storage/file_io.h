#pragma once
// Whole-file operations with the error texts the commands answer: the system's
// message followed by " (os error N)".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrio::storage {

// The text for a file that is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Creates `dir` with every missing parent (new folders get `mode`, less the
// process's umask); an existing folder is success.
Status create_dir_all(const std::filesystem::path& dir, unsigned mode = 0777);
// Reads a regular file of at most `max_size` bytes from its folder, which is
// taken as it is; a link at the file and anything else than a regular file (a
// folder, a pipe, a device, a larger file) are refused without waiting on it.
Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_size);
// Moves `from` onto `to`, replacing it.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Reads an open descriptor to its end; `size_hint` is the expected size.
Result<std::string> read_fd(int fd, std::size_t size_hint = 0);
// Writes all of `data` to an open file, going on after interruptions.
Status write_fd(int fd, const char* data, std::size_t size);
// Size in bytes, links followed.
Result<std::uint64_t> file_size(const std::filesystem::path& path);

// A file open for writing, closed when it goes. Each step reports its own failure.
class WriteFile {
 public:
  // Creates (0600) or empties the file in its folder, which is taken as it is;
  // a link, a pipe or a device at the file is refused.
  static Result<WriteFile> create(const std::filesystem::path& path);
  WriteFile(WriteFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  WriteFile& operator=(WriteFile&&) = delete;
  ~WriteFile();
  Status write_all(std::span<const std::uint8_t> data);
  // Flushes data and metadata to the disk.
  Status sync();

 private:
  explicit WriteFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether `text` is valid UTF-8.
bool is_utf8(std::string_view text);

}  // namespace kestrio::storage
