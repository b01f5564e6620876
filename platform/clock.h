#pragma once
// Time as the host sees it: whole seconds since the Unix epoch and local
// calendar time. Behind an interface so that tests can choose "now".
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace kestrio::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t now_unix() const = 0;
  // Milliseconds since 1970-01-01 00:00:00 UTC (negative before that instant).
  virtual std::int64_t now_unix_millis() const { return now_unix() * 1000; }
  // `now_unix()` as local time in strftime form ("%Y-%m-%d %H:%M:%S", ...).
  virtual std::string format_local(const char* strftime_format) const = 0;
  // A given instant (seconds since the epoch) as local time in strftime form;
  // an error text when it cannot be expressed as a calendar date.
  virtual Result<std::string> format_local_at(std::int64_t unix_seconds, const char* strftime_format) const = 0;
};

// The system clock and time zone.
Clock& system_clock();

}  // namespace kestrio::platform
