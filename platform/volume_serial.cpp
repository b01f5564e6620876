#include "platform/volume_serial.h"

#include <cstdio>
#include <string_view>

namespace kestrio::platform {

namespace {

bool holds(std::span<const unsigned char> bytes, std::size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[at + i] != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

bool boot_signature(std::span<const unsigned char> bytes) {
  return bytes.size() >= 512 && bytes[510] == 0x55 && bytes[511] == 0xAA;
}

// A 32-bit volume id stored little-endian at `at`, as "HHHH-HHHH".
std::string dos_serial(std::span<const unsigned char> bytes, std::size_t at) {
  char text[10];
  std::snprintf(text, sizeof text, "%02X%02X-%02X%02X", bytes[at + 3], bytes[at + 2], bytes[at + 1], bytes[at]);
  return text;
}

// exFAT's boot sector: "EXFAT   " at 3, VolumeSerialNumber at 100.
std::optional<std::string> exfat(std::span<const unsigned char> bytes) {
  if (!boot_signature(bytes) || !holds(bytes, 3, "EXFAT   ")) return std::nullopt;
  return dos_serial(bytes, 100);
}

// FAT's boot sector: the extended boot signature 0x29 is followed by the volume
// id; FAT32 keeps them at 66 and 67 (with "FAT32   " at 82), FAT12/16 at 38 and
// 39 (with "FAT" at 54).
std::optional<std::string> fat(std::span<const unsigned char> bytes) {
  if (!boot_signature(bytes) || holds(bytes, 3, "NTFS    ") || holds(bytes, 3, "EXFAT   ")) return std::nullopt;
  if (holds(bytes, 82, "FAT32   ")) {
    if (bytes[66] != 0x29) return std::nullopt;
    return dos_serial(bytes, 67);
  }
  if (holds(bytes, 54, "FAT")) {
    if (bytes[38] != 0x29) return std::nullopt;
    return dos_serial(bytes, 39);
  }
  return std::nullopt;
}

// ext2/3/4: the superblock at 1024, magic 0xEF53 at its offset 56, the UUID at 104.
std::optional<std::string> ext(std::span<const unsigned char> bytes) {
  constexpr std::size_t kBase = 1024;
  if (bytes.size() < kBase + 120 || bytes[kBase + 56] != 0x53 || bytes[kBase + 57] != 0xEF) return std::nullopt;
  std::string text;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    unsigned char b = bytes[kBase + 104 + i];
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace

std::optional<std::string> serial_from_superblock(std::span<const unsigned char> bytes) {
  if (auto serial = exfat(bytes)) return serial;
  if (auto serial = fat(bytes)) return serial;
  return ext(bytes);
}

}  // namespace kestrio::platform
