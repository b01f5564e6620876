/*
 * Parses the text of a /proc/PID/maps listing line by line into MappedRegion values, keeping only
 * the mappings whose device and inode match the file asked for. The helpers in the anonymous
 * namespace each check one field that next_word hands them, in the listing's order: address range,
 * rights, offset, device, inode. A line whose range, rights, device or inode field does not read
 * is skipped. Later lines are still read.
 */
#include <charconv>

#include "platform/own_image.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

template <class T>
bool read_number(std::string_view text, T& value, int base) {
  // from_chars would fail on an empty range anyway; the check makes the empty field's answer
  // explicit.
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole field must be consumed, so "12g" or "1 2" fails rather than reading 12 or 1. A value
  // too large for T gives result_out_of_range and fails too.
  return error == std::errc() && end == text.data() + text.size();
}

// "start-end" in hexadecimal.
bool read_range(std::string_view text, MappedRegion& region) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  // A range must be non-empty and increasing: "7f0000003000-7f0000002000" reads both numbers but
  // is rejected by start < end.
  return read_number(text.substr(0, dash), region.start, 16) && read_number(text.substr(dash + 1), region.end, 16) &&
         region.start < region.end;
}

// "rwxp": the three rights, then shared or private.
bool read_rights(std::string_view text, MappedRegion& region) {
  // Only the first three letters set rights, each by its exact letter in its exact place. The
  // fourth (p or s) is not looked at, so a shared "r-xs" mapping is kept like a private one.
  if (text.size() != 4) return false;
  region.read = text[0] == 'r';
  region.write = text[1] == 'w';
  region.execute = text[2] == 'x';
  return true;
}

// "major:minor" in hexadecimal.
bool same_device(std::string_view text, unsigned major, unsigned minor) {
  const auto colon = text.find(':');
  unsigned a = 0, b = 0;
  // Both halves are hexadecimal: "08:01" gives 8 and 1, and "00:2f" gives 0 and 47.
  return colon != std::string_view::npos && read_number(text.substr(0, colon), a, 16) &&
         read_number(text.substr(colon + 1), b, 16) && a == major && b == minor;
}

}  // namespace

std::vector<MappedRegion> file_regions(std::string_view maps, unsigned major, unsigned minor, std::uint64_t inode) {
  std::vector<MappedRegion> regions;
  while (!maps.empty()) {
    // With no newline left, find answers npos and min clamps it to the size, so a last line with
    // no newline is still taken whole.
    const auto eol = std::min(maps.find('\n'), maps.size());
    std::string_view rest = maps.substr(0, eol);
    // Skips the newline too. The min stops the last, unterminated line from removing past the end.
    maps.remove_prefix(std::min(eol + 1, maps.size()));
    // Declared afresh for each line, so a line rejected halfway leaves nothing behind in the next
    // one.
    MappedRegion region;
    std::uint64_t node = 0;
    if (!read_range(next_word(rest), region) || !read_rights(next_word(rest), region)) continue;
    next_word(rest);  // the offset in the file
    if (!same_device(next_word(rest), major, minor)) continue;
    // The inode is decimal. Anonymous mappings list inode 0, so 0 is refused even when 0 is the
    // inode asked for.
    if (!read_number(next_word(rest), node, 10) || node != inode || node == 0) continue;
    regions.push_back(region);
  }
  return regions;
}

}  // namespace kestrio::platform
