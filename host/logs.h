#pragma once
// The two log writers that every native subsystem calls with one tagged message.
#include <string_view>

#include "platform/result.h"

namespace kestrio::host {

class Logs {
 public:
  virtual ~Logs() = default;
  // Records a technical message in today's system log; never fails to its caller.
  virtual void write_sys_log(std::string_view message) = 0;
  // Appends a line to today's user log (falling back to the local copy).
  virtual Status write_user_log(std::string_view message) = 0;
};

}  // namespace kestrio::host
