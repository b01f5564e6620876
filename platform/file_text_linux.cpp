/*
 * Reads a whole file with plain open and read calls in 16 KiB chunks until end of file, retrying
 * any read interrupted by a signal.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_text.h"
#include "platform/text.h"

namespace kestrio::platform {

Result<std::string> read_file_text(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, since close may overwrite it.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace kestrio::platform
