#pragma once
// Whether the program runs from a drive that can be taken out (a USB stick).
#include <filesystem>
#include <string_view>

namespace kestrio::guards {

// True when `exe` lies under /media or /run/media (where desktops mount
// removable drives), or on a mount whose block device (or the disk holding
// that partition) the kernel marks removable under `sys_root`/dev/block.
// `mountinfo` is the text of /proc/self/mountinfo.
bool is_on_removable_media(const std::filesystem::path& exe, std::string_view mountinfo,
                           const std::filesystem::path& sys_root);

// The same for this machine.
bool is_on_removable_media(const std::filesystem::path& exe);

}  // namespace kestrio::guards
