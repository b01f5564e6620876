#pragma once
// The one result type of the host: a value, or an error text that can be shown
// to the page as it stands.
#include <expected>
#include <string>
#include <utility>

namespace kestrio {

template <class T>
using Result = std::expected<T, std::string>;

// Success without a value.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace kestrio
