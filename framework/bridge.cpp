/*
 * Parses the page's posted call envelope into a Request, encodes replies for the bridge object,
 * and makes and compares the per-run invoke key. parse_request walks the top-level object with the
 * json_scan helpers, reads the "k", "t" and "c" string members, and hands the "a" object to
 * RawArgs, which then adopts the whole message text. make_invoke_key turns 32 random bytes into 64
 * hex characters, and same_key compares keys without stopping at the first differing byte.
 */
#include "framework/bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "framework/json_scan.h"

namespace kestrio::framework {

// The message is taken by value because, when arguments were indexed, the whole string is moved
// into request.args at the end.
std::expected<Request, std::string> parse_request(std::string message) {
  const std::string_view s(message);
  const auto bad = [] { return std::unexpected<std::string>("malformed request"); };
  size_t i = skip_ws(s, 0);
  if (i >= s.size() || s[i] != '{') return bad();
  i = skip_ws(s, i + 1);
  Request request;
  bool have_key = false, have_kind = false, have_name = false;
  size_t args_end = 0;
  // Members may come in any order. Unknown members are skipped with skip_value, and a repeated
  // "k", "t" or "c" overwrites the earlier value.
  while (i < s.size() && s[i] == '"') {
    auto key_end = skip_value(s, i);
    if (!key_end) return bad();
    // key_end lies past the closing quote, so the member name is the raw text between the quotes
    // and is not unescaped. An escaped spelling of "k" would not match.
    std::string_view member = s.substr(i + 1, *key_end - i - 2);
    i = skip_ws(s, *key_end);
    if (i >= s.size() || s[i] != ':') return bad();
    size_t value_begin = skip_ws(s, i + 1);
    // args_end stays 0 until arguments are read, because value_begin is always past the opening
    // brace. A second "a" member therefore fails this test and is skipped like an unknown member.
    if (member == "a" && args_end == 0) {
      // The arguments are indexed where they stand, in the same pass that finds their end.
      auto args = RawArgs::parse_at(message, value_begin);
      if (!args) return std::unexpected(args.error());
      args_end = args->second;
      request.args = std::move(args->first);
      i = skip_ws(s, args_end);
      if (i < s.size() && s[i] == ',') {
        i = skip_ws(s, i + 1);
        continue;
      }
      // Without a following comma the loop ends here, and the closing-brace check below decides
      // the rest.
      break;
    }
    auto value_end = skip_value(s, value_begin);
    if (!value_end) return bad();
    std::string_view value = s.substr(value_begin, *value_end - value_begin);
    const auto text = [&](std::string& out) {
      auto read = read_json_string(value);
      if (read) out = std::move(*read);
      return read.has_value();
    };
    if (member == "k") {
      if (!text(request.key)) return bad();
      have_key = true;
    } else if (member == "t") {
      std::string kind;
      // "t" must be a JSON string equal to "cmd" or "fw". Any other text, or a non-string, rejects
      // the request.
      if (!text(kind) || (kind != "cmd" && kind != "fw")) return bad();
      request.framework_command = kind == "fw";
      have_kind = true;
    } else if (member == "c") {
      if (!text(request.name)) return bad();
      have_name = true;
    }
    i = skip_ws(s, *value_end);
    if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
    else break;
  }
  // Only whitespace may follow the closing brace, so input such as "} trailing" is refused. An
  // empty object reaches this point and then fails the required-member check.
  if (i >= s.size() || s[i] != '}' || skip_ws(s, i + 1) != s.size()) return bad();
  if (!have_key || !have_kind || !have_name) return bad();
  // With no "a" member the arguments are an empty object, so every lookup misses.
  if (args_end == 0) request.args = *RawArgs::parse("{}");
  else request.args.adopt(std::move(message));
  return request;
}

std::string reply_text(bool ok, std::string text) {
  // An answer is passed through unchanged. An error is encoded through to_json_text, so quotes and
  // control characters in it are escaped.
  if (ok) return text;
  return "!" + to_json_text(Json(std::move(text)));
}

std::string make_invoke_key() {
  unsigned char bytes[32];
  size_t got = 0;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // The loop keeps reading after short reads. A zero or negative result stops it, leaving got
    // short.
    while (got < sizeof bytes) {
      ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  // If fewer than 32 bytes arrived, or the device could not be opened, all 32 bytes are refilled
  // from random_device, keeping only the low 8 bits of each result.
  if (got < sizeof bytes) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // The high nibble comes first, so byte 0xA7 becomes "a7".
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

bool same_key(const std::string& a, const std::string& b) {
  // A length mismatch returns at once. For equal lengths, every byte pair is XORed into diff, so
  // the loop's time does not depend on where the first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kestrio::framework
