/*
 * Collects a process tree breadth first. Parent pairs are indexed into a multimap of children, and
 * a growing vector serves as both the work queue and the result. `spared` and pid 1 are skipped
 * along with their subtrees.
 */
#include <map>

#include "platform/processes.h"

namespace kestrio::platform {

std::vector<std::int64_t> process_tree(std::int64_t root,
                                       const std::vector<std::pair<std::int64_t, std::int64_t>>& parents,
                                       std::int64_t spared) {
  std::multimap<std::int64_t, std::int64_t> children;
  for (const auto& [pid, parent] : parents) {
    // Self-parented entries, such as {16, 16}, are dropped so that no process is listed as its own
    // child.
    if (pid != parent) children.emplace(parent, pid);
  }
  std::vector<std::int64_t> tree;
  if (root == spared || root == 1) return tree;
  tree.push_back(root);
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) {
      std::int64_t child = it->second;
      if (child == spared || child == 1) continue;
      bool seen = false;
      // This linear membership test keeps each pid once, even if the table holds a cycle.
      for (auto member : tree) seen = seen || member == child;
      if (!seen) tree.push_back(child);
    }
  }
  return tree;
}

}  // namespace kestrio::platform
