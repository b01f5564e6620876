#pragma once
// The program's own file, kept in memory. The kernel reads an executable's
// code and data from its file as they are first needed, and again whenever
// memory runs short. The program runs from a removable drive: once that is
// pulled, every such read fails and the process dies of SIGBUS the moment it
// touches a page it has not read yet (a screen's embedded files, code run for
// the first time). So, first thing, every part of the process's memory that
// is backed by its own file is replaced with an anonymous copy of itself, and
// from then on nothing the process runs or reads comes from the drive.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {

// One mapping of a /proc/PID/maps listing.
struct MappedRegion {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool read = false;
  bool write = false;
  bool execute = false;
  bool operator==(const MappedRegion&) const = default;
};

// The mappings of `maps` (the text of /proc/PID/maps) backed by the file of
// device `major`:`minor` and inode `inode`, in the listing's order. A line
// that cannot be read is left out.
std::vector<MappedRegion> file_regions(std::string_view maps, unsigned major, unsigned minor, std::uint64_t inode);

// Replaces every mapping of the running executable's file with an anonymous
// copy: same addresses, same contents, same protection. Called before any
// other thread runs. An error leaves the mapping it names (and those after
// it) as they were.
Status keep_own_image_in_memory();

}  // namespace kestrio::platform
