#include "framework/invoke.h"

#include "framework/json_scan.h"

namespace kestrio::framework {

std::expected<RawArgs, std::string> RawArgs::parse(std::string text, size_t begin, size_t end) {
  RawArgs args;
  std::string_view s(text.data(), end);
  size_t i = skip_ws(s, begin);
  if (i >= s.size() || s[i] != '{') return std::unexpected("arguments are not a JSON object");
  i = skip_ws(s, i + 1);
  if (i < s.size() && s[i] == '}') {
    args.text_ = std::move(text);
    return args;
  }
  for (;;) {
    auto key_end = skip_value(s, i);
    if (!key_end || s[i] != '"') return std::unexpected("arguments are not a JSON object");
    std::string key;
    try {
      key = Json::parse(s.substr(i, *key_end - i)).get<std::string>();
    } catch (const Json::exception&) {
      return std::unexpected("arguments are not a JSON object");
    }
    i = skip_ws(s, *key_end);
    if (i >= s.size() || s[i] != ':') return std::unexpected("arguments are not a JSON object");
    size_t value_begin = skip_ws(s, i + 1);
    auto value_end = skip_value(s, value_begin);
    if (!value_end) return std::unexpected(value_end.error());
    bool replaced = false;
    for (auto& m : args.members_) {
      if (m.key == key) {
        m.begin = value_begin;
        m.end = *value_end;
        replaced = true;
      }
    }
    if (!replaced) args.members_.push_back({std::move(key), value_begin, *value_end});
    i = skip_ws(s, *value_end);
    if (i < s.size() && s[i] == ',') {
      i = skip_ws(s, i + 1);
      continue;
    }
    if (i < s.size() && s[i] == '}') break;
    return std::unexpected("arguments are not a JSON object");
  }
  args.text_ = std::move(text);
  return args;
}

std::optional<std::string_view> RawArgs::find(std::string_view key) const {
  for (const auto& m : members_) {
    if (m.key == key) return std::string_view(text_).substr(m.begin, m.end - m.begin);
  }
  return std::nullopt;
}

}  // namespace kestrio::framework
