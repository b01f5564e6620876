#pragma once
// A descriptor that names a child process, for poll(): it becomes readable when
// the process ends, and never names another process that took its number.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace kestrio::platform {

// -1 where the kernel has none (before Linux 5.3).
inline int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace kestrio::platform
