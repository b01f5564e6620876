/*
 * Indexes a call's arguments object without decoding its values. `parse_at` walks the members with
 * the scanner, storing each decoded key with the offsets of its raw value text. `parse` limits the
 * scan to text[begin, end), allows only white space after the object, then hands the text to the
 * result for `find` to slice values from. Offsets rather than views are stored, so moving the text
 * into the result keeps them valid.
 */
#include "framework/invoke.h"

#include "framework/json_scan.h"

namespace kestrio::framework {

std::expected<std::pair<RawArgs, size_t>, std::string> RawArgs::parse_at(std::string_view s, size_t begin) {
  const auto bad = [] { return std::unexpected<std::string>("arguments are not a JSON object"); };
  RawArgs args;
  size_t i = skip_ws(s, begin);
  if (i >= s.size() || s[i] != '{') return bad();
  i = skip_ws(s, i + 1);
  // `{}` gives no members; otherwise a key must come next, so `{,}` and `{"a":1,}` are refused.
  if (i < s.size() && s[i] == '}') return std::pair{std::move(args), i + 1};
  for (;;) {
    if (i >= s.size() || s[i] != '"') return bad();
    auto key_end = skip_value(s, i);
    if (!key_end) return bad();
    auto key = read_json_string(s.substr(i, *key_end - i));
    if (!key) return bad();
    i = skip_ws(s, *key_end);
    if (i >= s.size() || s[i] != ':') return bad();
    size_t value_begin = skip_ws(s, i + 1);
    auto value_end = skip_value(s, value_begin);
    // A malformed value reports the scanner's message with its offset rather than the general one.
    if (!value_end) return std::unexpected(value_end.error());
    // Repeated keys are all kept; `find` takes the last one, so reading stays
    // linear in the number of members.
    args.members_.push_back({std::move(*key), value_begin, *value_end});
    i = skip_ws(s, *value_end);
    if (i < s.size() && s[i] == ',') {
      i = skip_ws(s, i + 1);
      continue;
    }
    if (i < s.size() && s[i] == '}') return std::pair{std::move(args), i + 1};
    return bad();
  }
}

std::expected<RawArgs, std::string> RawArgs::parse(std::string text, size_t begin, size_t end) {
  // The view is cut at `end` but still starts at 0, so every offset found is an offset into `text`
  // itself.
  auto parsed = parse_at(std::string_view(text).substr(0, end), begin);
  if (!parsed) return std::unexpected(parsed.error());
  if (skip_ws(std::string_view(text).substr(0, end), parsed->second) != end)
    return std::unexpected("arguments are not a JSON object");
  parsed->first.adopt(std::move(text));
  return std::move(parsed->first);
}

std::optional<std::string_view> RawArgs::find(std::string_view key) const {
  for (auto m = members_.rbegin(); m != members_.rend(); ++m) {
    if (m->key == key) return std::string_view(text_).substr(m->begin, m->end - m->begin);
  }
  return std::nullopt;
}

}  // namespace kestrio::framework
