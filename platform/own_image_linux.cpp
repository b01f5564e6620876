// Each mapping of the executable's file is copied into new anonymous memory,
// which mremap then moves over the mapping in one step: at no moment is the
// address range empty, so this works for the code that does it too (its bytes
// are the same before and after). Between the copy and the move nothing
// writes to the process's own data: the loop uses only the stack, the heap
// and system calls.
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "platform/file_text.h"
#include "platform/own_image.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

int protection_of(const MappedRegion& region) {
  return (region.read ? PROT_READ : 0) | (region.write ? PROT_WRITE : 0) | (region.execute ? PROT_EXEC : 0);
}

Status copy_in_place(const MappedRegion& region) {
  const size_t size = region.end - region.start;
  void* copy = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return fail(os_error_text(errno));
  std::memcpy(copy, reinterpret_cast<const void*>(region.start), size);
  if (::mprotect(copy, size, protection_of(region)) != 0 ||
      ::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(region.start)) == MAP_FAILED) {
    const int error = errno;
    ::munmap(copy, size);
    return fail(os_error_text(error));
  }
  return {};
}

}  // namespace

Status keep_own_image_in_memory() {
  struct stat file {};
  if (::stat("/proc/self/exe", &file) != 0) return fail(os_error_text(errno));
  auto maps = read_file_text("/proc/self/maps");
  if (!maps) return fail(maps.error());
  // A mapping that cannot be read is never touched, so it needs no copy.
  for (const auto& region : file_regions(*maps, major(file.st_dev), minor(file.st_dev), file.st_ino)) {
    if (!region.read) continue;
    if (auto copied = copy_in_place(region); !copied) return copied;
  }
  return {};
}

}  // namespace kestrio::platform
