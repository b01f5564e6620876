#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace kestrio {

using Json = nlohmann::json;

// JSON text of a value; invalid UTF-8 inside strings is replaced, never thrown on.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestrio
