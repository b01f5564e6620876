#pragma once
// The examination lock: a record in the credential store that an examination
// was started from a given drive, the examination's start time, the
// administrator's short restart override, the exit-password check and the
// examination-mode switch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "guards/credential_store.h"
#include "host/services.h"
#include "platform/result.h"

namespace kestrio::guards {

inline constexpr const char* kCredentialService = "kestrio";
inline constexpr const char* kExamStatusKey = "exam_status";
inline constexpr const char* kExamStartTimeKey = "exam_start_time";
inline constexpr const char* kRestartOverrideKey = "allow_restart_override";

// A lock younger than this (seconds) keeps the drive locked.
inline constexpr std::uint64_t kLockSeconds = 14'400;
// How long the restart override stays enabled (seconds).
inline constexpr std::uint64_t kOverrideSeconds = 120;

struct ExamLockInfo {
  std::string drive_serial;
  std::uint64_t timestamp = 0;
};

// Compact JSON: {"drive_serial":"...","timestamp":N}.
Result<std::string> write_exam_lock_info(const ExamLockInfo& info);
// Accepts an object with both keys exactly once (other keys skipped) or a
// two-element array [serial, time]; anything else is an error with a description.
Result<ExamLockInfo> read_exam_lock_info(std::string_view text);
// An optional "+" and the decimal digits of a value that fits 64 bits; nothing else.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The command bodies. Each answers its value or the error text for the page.
Result<bool> check_exam_status(const host::Services& services);
Status mark_exam_as_started(const host::Services& services);
Status reset_exam_config(const host::Services& services, std::string_view admin_pass, std::string_view admin_password);
Status clear_exam_lock(const host::Services& services);
Status enable_restart_override(const host::Services& services);
Result<bool> check_restart_override_enabled(const host::Services& services);
Status clear_restart_override(const host::Services& services);
Result<std::string> get_exam_start_time(const host::Services& services);
bool validate_secret_exit_password(std::string_view password, std::string_view secret_exit_password);

}  // namespace kestrio::guards
