/*
 * Probes user-namespace creation in a forked child, judged by its exit status.
 */
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user_namespaces.h"

namespace kestrio::platform {

bool can_make_user_namespace() {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  // Only the child calls unshare, so the caller's own namespaces never change.
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestrio::platform
