#pragma once
// What the program keeps of its drive for the time the drive is gone (torn
// out, ejected): the configuration last read from the drive's file and the
// drive's serial last read while the drive was in place. The commands, their
// tasks and the guard threads share one.
#include <mutex>
#include <optional>
#include <string>

#include "host/runtime_config.h"

namespace kestrio::host {

class DriveMemory {
 public:
  void keep_config(const RuntimeConfigFile& file) {
    std::lock_guard lock(mutex_);
    config_ = file;
  }
  // The configuration last read from the drive's file; nothing while none was.
  std::optional<RuntimeConfigFile> config() const {
    std::lock_guard lock(mutex_);
    return config_;
  }
  void keep_serial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    serial_ = serial;
  }
  // The drive's serial last read while it was in place.
  std::optional<std::string> serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<RuntimeConfigFile> config_;
  std::optional<std::string> serial_;
};

// The running program's.
DriveMemory& program_drive_memory();

}  // namespace kestrio::host
