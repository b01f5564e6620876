/*
 * Checks and measures JSON text without building it. `skip_value` returns the offset just past one
 * value, walking nested containers with a stack of expected closing brackets instead of recursion,
 * and uses `skip_string` and `skip_number` for tokens. `read_json_string` decodes one string token
 * found that way: it copies plain runs in bulk, turns escapes into UTF-8 and replaces malformed
 * UTF-8 or unpaired surrogates with U+FFFD.
 */
#include "framework/json_scan.h"

#include <vector>

namespace kestrio::framework {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_simple_escape(char c) {
  return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

std::unexpected<std::string> error_at(size_t i) {
  return std::unexpected("malformed JSON at offset " + std::to_string(i));
}

std::expected<size_t, std::string> skip_string(std::string_view s, size_t i) {
  // s[i] == '"'
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      if (i + 1 >= s.size()) break;
      char e = s[i + 1];
      if (e == 'u') {
        if (i + 6 > s.size()) break;
        for (size_t k = i + 2; k < i + 6; ++k) {
          if (hex_value(s[k]) < 0) return error_at(k);
        }
        i += 6;
        continue;
      }
      if (!is_simple_escape(e)) return error_at(i + 1);
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) return error_at(i);
    ++i;
  }
  return error_at(i);
}

// JSON number grammar: an optional minus, then a lone 0 or a digit run, then an optional fraction
// and an optional signed exponent, each needing a digit. For "-0.5e+3" it returns 7; for "01" it
// returns 1, leaving the second digit to fail as a missing separator.
std::expected<size_t, std::string> skip_number(std::string_view s, size_t i) {
  size_t start = i;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !is_digit(s[i])) return error_at(start);
  if (s[i] == '0') ++i;
  else while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !is_digit(s[i])) return error_at(i);
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !is_digit(s[i])) return error_at(i);
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i;
}

}  // namespace

size_t skip_ws(std::string_view s, size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

std::expected<size_t, std::string> skip_value(std::string_view s, size_t i) {
  // Containers are walked iteratively: `stack` holds the closing brackets.
  std::vector<char> stack;
  for (;;) {
    i = skip_ws(s, i);
    if (i >= s.size()) return error_at(i);
    char c = s[i];
    std::expected<size_t, std::string> end;
    if (c == '[') {
      // Arrays of plain numbers (a file's bytes) are passed over in one tight
      // loop; their numbers are checked by whoever reads them.
      const char* p = s.data() + i + 1;
      const char* const stop = s.data() + s.size();
      while (p < stop && (static_cast<unsigned char>(*p - '0') < 10 || *p == ',')) ++p;
      size_t k = static_cast<size_t>(p - s.data());
      // This path needs a ']' right after the run, a non-empty array, and no comma at either edge.
      // "[]", "[,1]" and "[1, 2]" (with its space) fall through to the general walk.
      if (k < s.size() && s[k] == ']' && k > i + 1 && s[i + 1] != ',' && s[k - 1] != ',') {
        end = k + 1;
        i = *end;
        goto after_value;
      }
    }
    if (c == '{' || c == '[') {
      stack.push_back(c == '{' ? '}' : ']');
      i = skip_ws(s, i + 1);
      if (i < s.size() && s[i] == stack.back()) {
        stack.pop_back();
        end = i + 1;
      } else {
        // The first key and colon of an object are consumed here, so the next pass reads that
        // member's value; an array's next pass reads its first element.
        if (stack.back() == '}') {
          if (i >= s.size() || s[i] != '"') return error_at(i);
          auto k = skip_string(s, i);
          if (!k) return k;
          i = skip_ws(s, *k);
          if (i >= s.size() || s[i] != ':') return error_at(i);
          ++i;
        }
        continue;
      }
    } else if (c == '"') {
      end = skip_string(s, i);
    } else if (c == '-' || is_digit(c)) {
      end = skip_number(s, i);
    } else if (s.substr(i, 4) == "true" || s.substr(i, 4) == "null") {
      end = i + 4;
    } else if (s.substr(i, 5) == "false") {
      end = i + 5;
    } else {
      return error_at(i);
    }
    if (!end) return end;
    i = *end;
  after_value:
    // After a value: close containers or move to the next element.
    for (;;) {
      if (stack.empty()) return i;
      i = skip_ws(s, i);
      if (i >= s.size()) return error_at(i);
      if (s[i] == stack.back()) {
        stack.pop_back();
        ++i;
        continue;
      }
      if (s[i] != ',') return error_at(i);
      ++i;
      // After a comma, an object needs its next key and colon here. An array's element is read at
      // the loop top, where a trailing comma fails because ']' starts no value.
      if (stack.back() == '}') {
        i = skip_ws(s, i);
        if (i >= s.size() || s[i] != '"') return error_at(i);
        auto k = skip_string(s, i);
        if (!k) return k;
        i = skip_ws(s, *k);
        if (i >= s.size() || s[i] != ':') return error_at(i);
        ++i;
      }
      break;
    }
  }
}

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0; `bad` receives the length
// of its maximal invalid part, so that each bad part becomes one U+FFFD (the
// same rule as the program's other readers of outside text).
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  const auto c = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  // These second-byte bounds refuse overlong forms (after E0, F0), surrogates (after ED) and
  // values above U+10FFFF (after F4). C0, C1, F5 to FF and stray continuation bytes take the else
  // branch.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // For E2 82 'x', the 82 passes and sets `bad` to 2, then 'x' fails. The two bytes become one
  // U+FFFD, as the test table expects.
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto d = static_cast<unsigned char>(s[i + k]);
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return 0;
    bad = k + 1;
  }
  return need + 1;
}

// Four hex digits at s[i] (already checked by the caller's bounds).
int hex4(std::string_view s, size_t i) {
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int h = hex_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::optional<std::string> read_json_string(std::string_view t) {
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::nullopt;
  const size_t end = t.size() - 1;
  std::string out;
  out.reserve(end - 1);
  size_t i = 1;
  while (i < end) {
    // A run of plain characters, copied as it is once its UTF-8 is checked.
    size_t run = i;
    while (run < end) {
      const auto c = static_cast<unsigned char>(t[run]);
      if (c == '\\' || c == '"') break;
      if (c < 0x20) return std::nullopt;
      if (c < 0x80) {
        ++run;
        continue;
      }
      size_t bad;
      // `end` excludes the closing quote, so a sequence cut short by it is invalid: C3 A9 C3 gives
      // é, then one U+FFFD.
      size_t n = utf8_sequence(t.substr(0, end), run, bad);
      if (n) {
        run += n;
        continue;
      }
      // The valid text before the bad part is flushed, the bad bytes become one U+FFFD, and the
      // next run starts after them.
      out.append(t.substr(i, run - i));
      out.append("\xEF\xBF\xBD");
      run += bad;
      i = run;
    }
    out.append(t.substr(i, run - i));
    i = run;
    if (i == end) break;
    // A raw quote before `end` means the token closed early, as in "a"b". A backslash just before
    // the final quote means that quote was escaped, so the string never ended.
    if (t[i] == '"' || i + 1 >= end) return std::nullopt;
    const char e = t[i + 1];
    if (e != 'u') {
      static constexpr std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
      size_t k = from.find(e);
      if (k == std::string_view::npos) return std::nullopt;
      out += to[k];
      i += 2;
      continue;
    }
    if (i + 6 > end) return std::nullopt;
    int unit = hex4(t, i + 2);
    if (unit < 0) return std::nullopt;
    i += 6;
    char32_t code = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate counts only with the low one right after it.
      int low = i + 6 <= end && t[i] == '\\' && t[i + 1] == 'u' ? hex4(t, i + 2) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 6;
      } else {
        code = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      code = 0xFFFD;
    }
    append_utf8(out, code);
  }
  return out;
}

}  // namespace kestrio::framework
