/*
 * Turns the text of a mountinfo listing into MountEntry values. Each line is split on spaces, and
 * the "-" that ends the variable run of optional fields is located. The id, mount point, type and
 * source are then taken from fixed places around that dash, with octal escapes undone in the last
 * three.
 */
#include "platform/mounts.h"

#include <charconv>

namespace kestrio::platform {

namespace {

// Undoes the octal escapes (\040 for a space, \134 for a backslash, ...) of a field.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    // Three octal digits of a byte value: the first one is at most 3.
    if (field[i] == '\\' && octal(i + 1) && field[i + 1] <= '3' && octal(i + 2) && octal(i + 3)) {
      // For example, \040 gives 4*8+0 = 32, a space; a first digit of at most 3 keeps the value
      // below 256.
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    auto fields = split_fields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    if (fields.size() < 9) continue;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // A line with no dash, or with nothing after the dash for type and source, is skipped.
    if (dash + 2 >= fields.size()) continue;
    MountEntry entry;
    auto [ptr, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), entry.id);
    // An id that is out of range or has trailing characters skips the line.
    if (ec != std::errc() || ptr != fields[0].data() + fields[0].size()) continue;
    entry.mount_point = unescape(fields[4]);
    entry.fs_type = unescape(fields[dash + 1]);
    entry.source = unescape(fields[dash + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kestrio::platform
