/*
 * Turns a command's raw JSON argument values into typed results, with mismatch texts in the JSON
 * reader's wording. Each CommandArgs getter fetches the key's raw text through raw(), which
 * already reports a missing key, then checks its form. text and boolean look at the first token,
 * while bytes and process_numbers hand the text to read_unsigned_array. On a mismatch
 * describe_json_value names what was found, and error() wraps the reason with the key and the
 * command name.
 */
#include "host/command_args.h"

#include "framework/json_scan.h"
#include "platform/json.h"

namespace kestrio::host {

namespace {

// Type names put after "expected" in element mismatch reasons, as in "expected u8".
constexpr std::string_view kU8 = "u8";
constexpr std::string_view kU32 = "u32";

}  // namespace

// Classifies a value by its first non-space character and by the three literals. A number counts
// as an integer when it has no '.', 'e' or 'E', so "-1" reads "integer `-1`" and "1.5" reads
// "floating point `1.5`".
std::string describe_json_value(std::string_view raw) {
  size_t i = framework::skip_ws(raw, 0);
  if (i >= raw.size()) return "end of input";
  char c = raw[i];
  if (c == '"') {
    auto text = framework::read_json_string(raw.substr(i));
    return text ? "string " + to_json_text(Json(std::move(*text))) : "string";
  }
  if (c == '[') return "sequence";
  if (c == '{') return "map";
  if (raw.substr(i, 4) == "null") return "null";
  if (raw.substr(i, 4) == "true") return "boolean `true`";
  if (raw.substr(i, 5) == "false") return "boolean `false`";
  std::string_view number = raw.substr(i);
  while (!number.empty() && (number.back() == ' ' || number.back() == '\n' || number.back() == '\t' ||
                             number.back() == '\r'))
    number.remove_suffix(1);
  bool integral = number.find_first_of(".eE") == std::string_view::npos;
  if (integral) return "integer `" + std::string(number) + "`";
  try {
    // Reprinting through Json gives the number in its printed form; text the parser rejects is
    // quoted as it stands.
    double d = Json::parse(number).get<double>();
    Json printed = d;
    return "floating point `" + printed.dump() + "`";
  } catch (const Json::exception&) {
    return "floating point `" + std::string(number) + "`";
  }
}

bool read_unsigned_array(std::string_view s, std::uint64_t max, std::string_view expected,
                         std::vector<std::uint64_t>* wide, std::vector<std::uint8_t>* narrow,
                         std::string& reason) {
  size_t first = framework::skip_ws(s, 0);
  if (first >= s.size() || s[first] != '[') {
    reason = "invalid type: " + describe_json_value(s) + ", expected a sequence";
    return false;
  }
  // A capacity guess from the text length, since each element takes at least two characters: its
  // digits and a separator.
  if (narrow) narrow->reserve(s.size() / 3);
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin + first + 1;
  const auto is_ws = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  const auto is_digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  while (p < end && is_ws(*p)) ++p;
  // An empty array succeeds and appends nothing.
  if (p < end && *p == ']') return true;
  // Only byte arrays take this path. Some elements break out with p still on them: a leading
  // space, a sign, a leading zero, a value over 255, a fourth digit, or a number not followed by
  // ',' or ']'. The general loop below then resumes at that element and keeps what was already
  // pushed, so "[0, 255]" takes 0 here and 255 below.
  if (narrow && max == 255) {
    // The page's own form, JSON.stringify of a byte array: "[37,80,68,...]".
    // The array ends in ']', so looking two characters ahead stays inside it.
    for (;;) {
      unsigned d0 = static_cast<unsigned char>(p[0] - '0');
      if (d0 > 9) break;
      unsigned d1 = static_cast<unsigned char>(p[1] - '0');
      unsigned value;
      const char* next;
      if (d1 > 9) {
        value = d0;
        next = p + 1;
      } else if (d0 == 0) {
        break;
      } else {
        unsigned d2 = static_cast<unsigned char>(p[2] - '0');
        if (d2 > 9) {
          value = d0 * 10 + d1;
          next = p + 2;
        } else {
          value = d0 * 100 + d1 * 10 + d2;
          next = p + 3;
          if (value > 255 || static_cast<unsigned char>(*next - '0') < 10) break;
        }
      }
      if (*next != ',' && *next != ']') break;
      narrow->push_back(static_cast<std::uint8_t>(value));
      p = next + 1;
      if (*next == ']') return true;
    }
  }
  for (;;) {
    while (p < end && is_ws(*p)) ++p;
    // The common case: a plain non-negative integer of at most 19 digits.
    const char* start = p;
    std::uint64_t value = 0;
    while (p < end && is_digit(*p) && p - start < 19) value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
    // Plain means at least one digit, no fraction or exponent after it, and no leading zero, so
    // "-1", "1.5", "05" and strings all go to the branch below.
    const bool plain = p > start && (p == end || (!is_digit(*p) && *p != '.' && *p != 'e' && *p != 'E')) &&
                       !(p - start > 1 && *start == '0');
    if (!plain) {
      // Anything else: find the element's end and describe it.
      size_t at = static_cast<size_t>(start - begin);
      auto element_end = framework::skip_value(s, at);
      if (!element_end) {
        reason = element_end.error();
        return false;
      }
      std::string what = describe_json_value(s.substr(at, *element_end - at));
      // Numbers get the "invalid value" wording and anything else is a type mismatch. So [-1]
      // gives "invalid value: integer `-1`, expected u8" and ["1"] gives "invalid type: string
      // "1", expected u8".
      reason = (what.starts_with("integer `") ? "invalid value: " : "invalid type: ") + what + ", expected " +
               std::string(expected);
      return false;
    }
    // With max 255, the value 256 gives "invalid value: integer `256`, expected u8".
    if (value > max) {
      reason = "invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(expected);
      return false;
    }
    if (narrow) narrow->push_back(static_cast<std::uint8_t>(value));
    if (wide) wide->push_back(value);
    while (p < end && is_ws(*p)) ++p;
    if (p < end && *p == ',') {
      ++p;
      while (p < end && is_ws(*p)) ++p;
      continue;
    }
    if (p < end && *p == ']') return true;
    // The offset counts from the start of this value's text.
    reason = "malformed JSON at offset " + std::to_string(p - begin);
    return false;
  }
}

Result<std::string_view> CommandArgs::raw(std::string_view key) const {
  auto value = raw_.find(key);
  if (!value) {
    // error() wraps the missing-key text too, so the key and the command each appear twice.
    return fail(error(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }
  return *value;
}

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " +
         std::string(reason);
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto value = raw(key);
  if (!value) return fail(value.error());
  size_t i = framework::skip_ws(*value, 0);
  if (i < value->size() && (*value)[i] == '"') {
    // The request's scanner has checked the string's form, so this reads it.
    if (auto text = framework::read_json_string(value->substr(i))) return std::move(*text);
    return fail(error(key, "invalid value: malformed string, expected a string"));
  }
  return fail(error(key, "invalid type: " + describe_json_value(*value) + ", expected a string"));
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = raw(key);
  if (!value) return fail(value.error());
  // The stored text is compared with the two literals; a quoted "true" or the number 1 falls
  // through to the type mismatch.
  if (*value == "true") return true;
  if (*value == "false") return false;
  return fail(error(key, "invalid type: " + describe_json_value(*value) + ", expected a boolean"));
}

Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  auto value = raw(key);
  if (!value) return fail(value.error());
  std::vector<std::uint8_t> out;
  std::string reason;
  if (!read_unsigned_array(*value, 255, kU8, nullptr, &out, reason)) return fail(error(key, reason));
  return out;
}

Result<std::vector<std::uint32_t>> CommandArgs::process_numbers(std::string_view key) const {
  auto value = raw(key);
  if (!value) return fail(value.error());
  std::vector<std::uint64_t> wide;
  std::string reason;
  // Every value was checked against the 32-bit maximum, so the narrowing keeps each number.
  if (!read_unsigned_array(*value, 4294967295ull, kU32, &wide, nullptr, reason)) return fail(error(key, reason));
  return std::vector<std::uint32_t>(wide.begin(), wide.end());
}

}  // namespace kestrio::host
