#pragma once
// Reading a command's named arguments, with the error texts the page expects:
//   invalid args `KEY` for command `NAME`: REASON
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invoke.h"
#include "platform/result.h"

namespace kestrio::host {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const framework::RawArgs& raw) : command_(command), raw_(raw) {}

  // A JSON string.
  Result<std::string> text(std::string_view key) const;
  // true or false.
  Result<bool> boolean(std::string_view key) const;
  // A JSON array of integers 0..255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  // A JSON array of integers 0..4294967295.
  Result<std::vector<std::uint32_t>> process_numbers(std::string_view key) const;

 private:
  Result<std::string_view> raw(std::string_view key) const;
  std::string error(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const framework::RawArgs& raw_;
};

// How the JSON reader describes a value in its mismatch reasons: `string "x"`,
// `integer `5``, `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string describe_json_value(std::string_view raw);

// Parses a JSON array of unsigned integers no larger than `max` in one pass.
// On a mismatch `reason` receives the JSON reader's description.
bool read_unsigned_array(std::string_view raw, std::uint64_t max, std::string_view expected,
                         std::vector<std::uint64_t>* wide, std::vector<std::uint8_t>* narrow,
                         std::string& reason);

}  // namespace kestrio::host
