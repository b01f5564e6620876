#pragma once
// Small text helpers shared by the command bodies.
#include <string>
#include <string_view>

namespace kestrio {

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Without Unicode White_Space characters at both ends (input is UTF-8).
std::string_view trim(std::string_view text);
// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int error_number);
// The next word of `rest` between spaces (empty at the end), taken off `rest`.
std::string_view next_word(std::string_view& rest);
// Full Unicode lower-casing of UTF-8 text.
std::string to_lower(std::string_view text);

}  // namespace kestrio
