#pragma once
// A structural JSON scanner: finds where values begin and end without
// building them. Used to split a call's envelope and its arguments object.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrio::framework {

size_t skip_ws(std::string_view s, size_t i);
// End of the JSON value that starts at s[i] (after white space), or an error text.
// Strings, numbers, literals, arrays and objects are checked for their form.
std::expected<size_t, std::string> skip_value(std::string_view s, size_t i);

// The text of one JSON string token (quotes included, nothing around it), or
// nothing when the token is not a well-formed string. Never fails on content:
// an unpaired UTF-16 surrogate escape and every invalid UTF-8 sequence are read
// as U+FFFD; "\u0000" gives a NUL character.
std::optional<std::string> read_json_string(std::string_view token);

}  // namespace kestrio::framework
