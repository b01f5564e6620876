#pragma once
// A program's file copied into memory once, to be run later from there: the
// drive it lies on may be gone by then (pulled), and what runs is exactly what
// was read, whatever takes the file's place afterwards.
#include <memory>
#include <string>

#include "platform/beneath.h"
#include "platform/result.h"

namespace kestrio::platform {

class ProgramImage {
 public:
  // Copies the open regular file `fd` whole into a sealed memory file named
  // `name` (a name only: it shows in /proc, nowhere else).
  static Result<std::shared_ptr<const ProgramImage>> copy_of(int fd, const std::string& name);

  // The memory file, ready for fexecve; it cannot be written, grown or shrunk.
  int fd() const { return fd_.get(); }

  explicit ProgramImage(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

}  // namespace kestrio::platform
