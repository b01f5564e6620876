/*
 * Decides whether an executable runs from removable media. A path under /media or /run/media
 * settles the question at once. Otherwise the mountinfo text is scanned for the mount that holds
 * the file, and the kernel's "removable" flag is read for that mount's block device and for its
 * parent. The one-argument overload feeds in this machine's /proc/self/mountinfo and /sys.
 */
#include "guards/window_media.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrio::guards {

namespace {

namespace fs = std::filesystem;

// Mount points are written with blanks, tabs, line feeds and backslashes as octal escapes.
std::string unescape(std::string_view field) {
  // A backslash counts as an escape only when three octal digits follow it. For example "\040"
  // gives 0*64+4*8+0 = 32, a blank; any other backslash is copied as is.
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// Compares whole path components, so "/media/usb/k" lies under "/media" but "/mediax/k" does not.
// An empty last component of `folder`, from a trailing separator, is skipped.
bool lies_under(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// A missing or unreadable file gives an empty line, which never equals "1", so such a device
// counts as not removable.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

bool is_on_removable_media(const fs::path& exe, std::string_view mountinfo, const fs::path& sys_root) {
  if (lies_under(exe, "/media") || lies_under(exe, "/run/media")) return true;

  // The mount holding the file: the longest mount point above it; of two on
  // the same point the later one lies on top.
  std::string device;
  size_t best = 0;
  bool found = false;
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, parent, majmin, root, point;
    // Only the first five fields are read: mount id, parent id, major:minor, root and mount point.
    // A line with fewer fields is skipped.
    if (!(fields >> id >> parent >> majmin >> root >> point)) continue;
    fs::path mount_point = unescape(point);
    if (!lies_under(exe, mount_point)) continue;
    // Depth is the number of components: "/" is 1 and "/media/usb" is 3. The deepest mount point
    // holding the file wins.
    size_t depth = static_cast<size_t>(std::distance(mount_point.begin(), mount_point.end()));
    // Using ">=" lets a later line at the same depth replace an earlier one, because the mount
    // listed later lies on top.
    if (!found || depth >= best) {
      best = depth;
      device = majmin;
      found = true;
    }
  }
  if (!found) return false;
  fs::path block = sys_root / "dev" / "block" / device;
  // For a partition the flag sits on the whole disk one folder up, so both the device and its
  // parent are checked.
  return first_line(block / "removable") == "1" || first_line(block / ".." / "removable") == "1";
}

bool is_on_removable_media(const fs::path& exe) {
  // If the file cannot be read, the text is empty and only the /media prefix test can return true.
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return is_on_removable_media(exe, text.str(), "/sys");
}

}  // namespace kestrio::guards
