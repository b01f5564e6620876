#include "host/command_args.h"

#include "framework/json_scan.h"
#include "platform/json.h"

namespace kestrio::host {

namespace {

constexpr std::string_view kU8 = "u8";
constexpr std::string_view kU32 = "u32";

}  // namespace

std::string describe_json_value(std::string_view raw) {
  size_t i = framework::skip_ws(raw, 0);
  if (i >= raw.size()) return "end of input";
  char c = raw[i];
  if (c == '"') {
    try {
      auto text = Json::parse(raw).get<std::string>();
      return "string " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
      return "string";
    }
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
  size_t i = framework::skip_ws(s, 0);
  if (i >= s.size() || s[i] != '[') {
    reason = "invalid type: " + describe_json_value(s) + ", expected a sequence";
    return false;
  }
  if (narrow) narrow->reserve(s.size() / 3);
  ++i;
  const size_t n = s.size();
  const char* p = s.data();
  i = framework::skip_ws(s, i);
  if (i < n && p[i] == ']') return true;
  for (;;) {
    // Fast path: a plain non-negative integer.
    size_t start = i;
    if (i < n && p[i] >= '0' && p[i] <= '9') {
      std::uint64_t value = 0;
      size_t digits = 0;
      while (i < n && p[i] >= '0' && p[i] <= '9' && digits < 19) {
        value = value * 10 + static_cast<std::uint64_t>(p[i] - '0');
        ++i;
        ++digits;
      }
      bool plain = i >= n || (p[i] != '.' && p[i] != 'e' && p[i] != 'E' && !(p[i] >= '0' && p[i] <= '9'));
      bool leading_zero = digits > 1 && p[start] == '0';
      if (plain && !leading_zero) {
        if (value > max) {
          reason = "invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(expected);
          return false;
        }
        if (narrow) narrow->push_back(static_cast<std::uint8_t>(value));
        if (wide) wide->push_back(value);
        goto after_element;
      }
      i = start;
    }
    {
      // Anything else: find the element's end and describe it.
      auto end = framework::skip_value(s, i);
      if (!end) {
        reason = end.error();
        return false;
      }
      std::string_view element = s.substr(i, *end - i);
      std::string what = describe_json_value(element);
      if (what.starts_with("integer `")) {
        reason = "invalid value: " + what + ", expected " + std::string(expected);
      } else {
        reason = "invalid type: " + what + ", expected " + std::string(expected);
      }
      return false;
    }
  after_element:
    i = framework::skip_ws(s, i);
    if (i < n && p[i] == ',') {
      i = framework::skip_ws(s, i + 1);
      continue;
    }
    if (i < n && p[i] == ']') return true;
    reason = "malformed JSON at offset " + std::to_string(i);
    return false;
  }
}

Result<std::string_view> CommandArgs::raw(std::string_view key) const {
  auto value = raw_.find(key);
  if (!value) {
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
    try {
      return Json::parse(*value).get<std::string>();
    } catch (const Json::exception& e) {
      return fail(error(key, e.what()));
    }
  }
  return fail(error(key, "invalid type: " + describe_json_value(*value) + ", expected a string"));
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = raw(key);
  if (!value) return fail(value.error());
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
  if (!read_unsigned_array(*value, 4294967295ull, kU32, &wide, nullptr, reason)) return fail(error(key, reason));
  return std::vector<std::uint32_t>(wide.begin(), wide.end());
}

}  // namespace kestrio::host
