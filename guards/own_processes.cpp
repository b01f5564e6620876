#include "guards/own_processes.h"

#include "platform/supervisor_channel.h"

namespace kestrio::guards {

namespace {

// Far more than any real chain of parents; bounds the walk should the tree
// change under it.
constexpr int kMaxDepth = 1024;

}  // namespace

OwnFamily own_family(const host::Services& services) {
  const platform::SupervisorLink* link = platform::supervisor_link();
  return {static_cast<std::uint32_t>(services.exe.pid()), link ? link->peer_pid() : 0};
}

bool is_own_process(platform::Processes& processes, const OwnFamily& family, std::uint32_t pid) {
  if (pid == 0 || family.self == 0) return false;
  if (pid == family.self) return true;
  // The supervisor counts only while it is still the parent: once it has
  // ended its number may belong to anyone.
  std::uint32_t supervisor = 0;
  if (family.supervisor != 0) {
    auto own = processes.parent_of(family.self);
    if (own && own->parent == family.supervisor) supervisor = family.supervisor;
  }
  if (supervisor != 0 && pid == supervisor) return true;

  // Up through the parents. The program and its supervisor are alive, so
  // their numbers are theirs; any other parent must have started no later
  // than its child.
  auto link = processes.parent_of(pid);
  for (int depth = 0; link && depth < kMaxDepth; ++depth) {
    const std::uint32_t parent = link->parent;
    if (parent == family.self || (supervisor != 0 && parent == supervisor)) return true;
    if (parent == 0 || parent == pid) return false;
    auto above = processes.parent_of(parent);
    if (!above || above->started > link->started) return false;
    pid = parent;
    link = above;
  }
  return false;
}

IsOwnProcess own_process_test(host::Services& services) {
  return [&processes = services.processes, family = own_family(services)](std::uint32_t pid) {
    return is_own_process(processes, family, pid);
  };
}

}  // namespace kestrio::guards
