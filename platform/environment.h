#pragma once
// Environment variables and the well-known folders derived from the system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrio::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nothing when it is unset or not valid UTF-8.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // The system's temporary folder.
  virtual std::filesystem::path temp_dir() const = 0;
  // The user's download folder as the desktop reports it; an error text when there is none.
  virtual Result<std::filesystem::path> download_dir() const = 0;
  // Whether the process has administrator rights.
  virtual Result<bool> is_elevated() const = 0;
  // The process's current folder, or the system's description of why it is unknown.
  virtual Result<std::filesystem::path> current_dir() const = 0;
};

Environment& system_environment();

}  // namespace kestrio::platform
