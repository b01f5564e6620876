/*
 * Checks environment variable names against a fixed list of language variables, and their values
 * against a hand-written grammar of locale names. Each parse step calls take(), which consumes the
 * longest accepted run and shortens the view it was given, so the next step sees only what is
 * left. codeset_and_modifier then requires that nothing remains. For LANGUAGE, each
 * colon-separated entry is checked as a locale name on its own.
 */
#include "host/locale_variables.h"

#include <algorithm>

namespace kestrio::host {

namespace {

constexpr std::string_view kVariables[] = {
    "LANG",       "LANGUAGE", "LC_ALL",     "LC_CTYPE",     "LC_NUMERIC",     "LC_TIME",          "LC_COLLATE",
    "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT",
    "LC_IDENTIFICATION"};

// kMaxName caps a single locale name and kMaxList caps a whole LANGUAGE list, both measured in
// characters before any parsing.
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxList = 256;

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return lower(c) || upper(c) || digit(c); }

// Takes the longest run of characters that `ok` accepts from the front of `text`.
std::string_view take(std::string_view& text, auto ok) {
  std::size_t n = 0;
  while (n < text.size() && ok(text[n])) ++n;
  std::string_view run = text.substr(0, n);
  text.remove_prefix(n);
  return run;
}

// ".codeset" and "@modifier", each optional, in this order, and nothing after.
bool codeset_and_modifier(std::string_view rest) {
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    std::string_view codeset = take(rest, [](char c) { return alnum(c) || c == '-' || c == '_'; });
    // The codeset must begin with a letter or digit. "pl_PL.-8" fails here, and so does
    // "pl_PL..UTF-8", whose codeset run is empty because '.' is not accepted.
    if (codeset.empty() || !alnum(codeset.front())) return false;
  }
  if (rest.starts_with('@')) {
    rest.remove_prefix(1);
    if (take(rest, alnum).empty()) return false;
  }
  return rest.empty();
}

}  // namespace

bool is_locale_variable(std::string_view name) { return std::ranges::find(kVariables, name) != std::end(kVariables); }

bool is_locale_name(std::string_view value) {
  if (value.empty() || value.size() > kMaxName) return false;
  if (value == "POSIX") return true;
  // Only a bare "C" or "C" followed by '.' takes this path. "CC" falls through to the language
  // step, where its upper-case letters give an empty language and the value is refused.
  if (value.starts_with('C') && (value.size() == 1 || value[1] == '.')) {
    value.remove_prefix(1);
    return codeset_and_modifier(value);
  }
  std::string_view language = take(value, lower);
  if (language.size() < 2 || language.size() > 3) return false;
  if (value.starts_with('_')) {
    value.remove_prefix(1);
    // Two upper-case letters are taken, or three digits: "es_419" takes 3. "pl_PLX" takes "PL" and
    // leaves "X", which codeset_and_modifier refuses.
    std::string_view territory = value.substr(0, std::min<std::size_t>(value.size(), 3));
    if (territory.size() >= 2 && upper(territory[0]) && upper(territory[1])) {
      value.remove_prefix(2);
    } else if (territory.size() == 3 && std::ranges::all_of(territory, digit)) {
      value.remove_prefix(3);
    } else {
      return false;
    }
  }
  return codeset_and_modifier(value);
}

bool is_passable_locale_value(std::string_view name, std::string_view value) {
  if (name != "LANGUAGE") return is_locale_name(value);
  if (value.empty() || value.size() > kMaxList) return false;
  while (true) {
    // With no colon, substr(0, npos) is the whole remainder. An empty entry, as in "pl::en", "pl:"
    // or ":pl", is refused by is_locale_name.
    auto colon = value.find(':');
    if (!is_locale_name(value.substr(0, colon))) return false;
    if (colon == std::string_view::npos) return true;
    value.remove_prefix(colon + 1);
  }
}

}  // namespace kestrio::host
