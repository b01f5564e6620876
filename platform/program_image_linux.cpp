// The copy is a memfd: anonymous memory with a file's interface, which the
// kernel runs like any executable file (fexecve), sealed once it is whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/program_image.h"
#include "platform/text.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace kestrio::platform {

namespace {

// Where the system tells memory files apart, ask for one that may be run;
// older kernels know no such flag.
int memory_file(const std::string& name) {
  int fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  return fd;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<const ProgramImage>> ProgramImage::copy_of(int fd, const std::string& name) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularText));
  UniqueFd image(memory_file(name));
  if (image.get() < 0) return fail(os_error_text(errno));
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    if (!write_all(image.get(), buffer.data(), static_cast<size_t>(n))) return fail(os_error_text(errno ? errno : EIO));
    offset += n;
  }
  if (offset == 0) return fail(os_error_text(ENOEXEC));
  if (::fcntl(image.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail(os_error_text(errno));
  return std::make_shared<const ProgramImage>(std::move(image));
}

}  // namespace kestrio::platform
