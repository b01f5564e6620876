#pragma once
// The session's language: LANG, LANGUAGE, LC_ALL and the LC_* categories. The
// window process and the web engine take the candidate's language from them
// (the page's dates, times and the engine's own texts), so they are passed on
// wherever the program builds an environment; but only values that name a
// locale. Anything else could make the C library read locale data from a path
// of the user's choosing (a value with a slash), or carry a line break into
// what is logged; such a value is dropped as if it had not been set.
#include <string_view>

namespace kestrio::host {

// Whether `name` is one of the language variables: LANG, LANGUAGE, LC_ALL or
// one of the C library's LC_* categories.
bool is_locale_variable(std::string_view name);

// Whether `value` is a well-formed locale name: "C" or "POSIX", or a language
// of two or three lower-case letters with an optional territory ("_PL", or
// three digits), codeset (".UTF-8", ".utf8") and modifier ("@euro"); "C" may
// carry a codeset too ("C.UTF-8"). At most 64 characters.
bool is_locale_name(std::string_view value);

// Whether the language variable `name` may be passed on with `value`: a
// locale name, for LANGUAGE a colon-separated list of them (at most 256
// characters, no empty entry). An empty value is never passed on.
bool is_passable_locale_value(std::string_view name, std::string_view value);

}  // namespace kestrio::host
