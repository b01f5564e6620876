#pragma once
// Shared by the program runners: a descriptor closed when it goes, and reading
// a child's two output streams at once, so that neither pipe can fill up and
// stall the child.
#include <chrono>
#include <optional>
#include <string>

namespace kestrio::platform {

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset();
};

// Reads both streams until each is closed, or until `deadline` when one is
// given. Answers false when the deadline passed first.
bool read_both_streams(int out_fd, int err_fd, std::string& out, std::string& err,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace kestrio::platform
