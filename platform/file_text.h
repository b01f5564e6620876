#pragma once
// A small file read whole: the kernel's listings under /proc and /sys.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace kestrio::platform {

// The bytes of `file` as they stand, or why it cannot be read.
Result<std::string> read_file_text(const std::filesystem::path& file);

}  // namespace kestrio::platform
