/*
 * Converts bytes to UTF-8 and handles small text jobs such as trimming, splitting words,
 * lower-casing and wording OS errors. utf8_lossy scans forward with valid_sequence, which gives
 * the length of a well-formed sequence. When there is none, it reports how many bytes to replace
 * with one U+FFFD. trim decodes code points from both ends and needs input that is already valid
 * UTF-8.
 */
#include "platform/text.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace kestrio {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
// Follows the "maximal subpart" rule so that each bad part becomes one U+FFFD.
size_t valid_sequence(std::string_view s, size_t i, size_t& bad_len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad_len = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // After E0 the second byte must be A0..BF, which rules out overlong forms. After ED it must be
    // 80..9F, which rules out surrogates.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    // After F0 the second byte must be 90..BF, which rules out overlong forms. After F4 it must be
    // 80..8F, which keeps values at or below U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // Every continuation byte accepted so far is counted in bad_len. For E2 82 41, bad_len reaches
    // 2 and then 41 fails, so E2 82 become one U+FFFD and 41 is read next.
    if (i + k >= s.size()) return 0;
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    bad_len = k + 1;
  }
  return need + 1;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 1;
    size_t n = valid_sequence(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // bad is always at least 1, so the loop always advances.
      i += bad;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  // Decode code points from the front and from the back; text is valid UTF-8.
  const auto decode_at = [&](size_t i, size_t& len) -> char32_t {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) { len = 1; return c; }
    // The lead byte gives the length. A sequence cut off by the end of the text decodes as U+FFFD
    // over one byte.
    len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > text.size()) { len = 1; return 0xFFFD; }
    char32_t v = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return v;
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t len;
    if (!is_white_space(decode_at(start, len))) break;
    start += len;
  }
  size_t end = text.size();
  while (end > start) {
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    size_t len;
    if (!is_white_space(decode_at(k, len))) break;
    end = k;
  }
  return text.substr(start, end - start);
}

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::string to_lower(std::string_view text) {
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(lowered ? lowered : "");
  g_free(lowered);
  return out;
}

std::string_view next_word(std::string_view& rest) {
  const auto begin = rest.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(begin);
  // When no space follows, find returns npos, and min makes the whole remainder the word.
  const auto end = std::min(rest.find(' '), rest.size());
  auto word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

}  // namespace kestrio
