#include "framework/json_scan.h"

#include <vector>

namespace kestrio::framework {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) return error_at(i);
    ++i;
  }
  return error_at(i);
}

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

}  // namespace kestrio::framework
