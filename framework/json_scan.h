#pragma once
// A structural JSON scanner: finds where values begin and end without
// building them. Used to split a call's envelope and its arguments object.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kestrio::framework {

size_t skip_ws(std::string_view s, size_t i);
// End of the JSON value that starts at s[i] (after white space), or an error text.
// Strings, numbers, literals, arrays and objects are checked for their form.
std::expected<size_t, std::string> skip_value(std::string_view s, size_t i);

}  // namespace kestrio::framework
